// Calls of the entry for the reliability suites: each runs through the
// checks of fuzz/fuzz_call.h (a clear error, or a model whose outputs are
// consistent, nothing left allocated), with standard output and standard
// error captured and the time taken measured (in the outcome).
#pragma once

#include <string>
#include <vector>

#include "fuzz_call.h"

namespace reliability {

// The call, and what the checks made of it.
struct Observed {
  fuzz_call::Outcome outcome;  // with out, err and seconds
  std::string problem;         // what run_and_check found wrong; empty if nothing
  bool pass_limit_warning = false;  // outcome.err holds only pass-limit warning lines, at least one
};

Observed run(const fuzz_call::Call& call);

// A call of three real full double inputs asking for all five outputs.
fuzz_call::Call entry_call(const std::vector<double>& gram, std::size_t l, const std::vector<double>& targets,
                           const std::vector<double>& params);

// Seconds a call may take: `native` times PELVANDOR_TIME_SCALE (default 1;
// the sanitizer builds set it higher).
double time_bound(double native);

// Checks shared by every call of the suites: run_and_check found nothing,
// the call returned within `native_seconds` (scaled), and standard error
// holds nothing but at most `max_warnings` pass-limit warning lines.
void expect_clean(const Observed& r, double native_seconds, std::size_t max_warnings);

}  // namespace reliability
