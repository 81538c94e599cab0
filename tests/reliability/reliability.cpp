/*
 * Puts one call through the fuzzer's checks and turns what comes back into test expectations. A
 * call goes to run, whose Observed then goes to expect_clean. The two share the captured standard
 * error: run classifies its lines, expect_clean counts them against the caller's limit.
 */
#include "reliability.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace reliability {

Observed run(const fuzz_call::Call& call) {
  Observed r;
  r.problem = fuzz_call::run_and_check(call, &r.outcome, true);
  static const std::regex warning(
      "warning: Pelvandor stopped after \\d+ passes without reaching the tolerance; the solution is not optimal");
  std::istringstream lines(r.outcome.err);
  std::string line;
  std::size_t warnings = 0;
  bool only_warnings = true;
  while (std::getline(lines, line)) {
    // regex_match needs the whole line to fit, so a warning with extra text around it clears
    // only_warnings.
    if (std::regex_match(line, warning))
      ++warnings;
    else
      only_warnings = false;
  }
  // Empty standard error leaves only_warnings true; the count keeps the flag false then.
  r.pass_limit_warning = only_warnings && warnings > 0;
  return r;
}

fuzz_call::Call entry_call(const std::vector<double>& gram, std::size_t l, const std::vector<double>& targets,
                           const std::vector<double>& params) {
  fuzz_call::Call call;
  call.nlhs = 5;
  call.inputs.resize(3);
  call.inputs[0].rows = call.inputs[0].cols = l;
  call.inputs[0].values = gram;
  call.inputs[1].rows = targets.size();
  call.inputs[1].cols = 1;
  call.inputs[1].values = targets;
  call.inputs[2].rows = 1;
  call.inputs[2].cols = params.size();
  call.inputs[2].values = params;
  return call;
}

double time_bound(double native) {
  const char* scale = std::getenv("PELVANDOR_TIME_SCALE");
  const double factor = scale ? std::atof(scale) : 1.0;
  // atof gives 0 for text without a number, so that, zero and negatives fall back to 1; a scale of
  // 20 turns 5 seconds into 100.
  return native * (factor > 0 ? factor : 1.0);
}

void expect_clean(const Observed& r, double native_seconds, std::size_t max_warnings) {
  EXPECT_EQ(r.problem, "") << (r.outcome.failed ? r.outcome.identifier + ": " + r.outcome.message : "model");
  EXPECT_LT(r.outcome.seconds, time_bound(native_seconds));
  std::istringstream lines(r.outcome.err);
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) ++count;
  // Silence passes here, although pass_limit_warning is false for it.
  if (count > 0) {
    EXPECT_TRUE(r.pass_limit_warning) << "standard error: " << r.outcome.err;
    EXPECT_LE(count, max_warnings) << "standard error: " << r.outcome.err;
  }
}

}  // namespace reliability
