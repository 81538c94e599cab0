// libFuzzer target: every byte string is decoded into one call of the entry
// through the built-in host (see fuzz_call.h), and the call must end in a
// consistent model or a clear Pelvandor: error with nothing left allocated.
// Any violation aborts, which libFuzzer reports as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz_call.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The module prints progress lines on standard output; drop them.
  if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_call::Call call = fuzz_call::decode(data, size);
  fuzz_call::Outcome outcome;
  const std::string problem = fuzz_call::run_and_check(call, &outcome);
  if (!problem.empty()) {
    std::fprintf(stderr, "pelvandor fuzz: %s\n  call ended with %s %s\n", problem.c_str(),
                 outcome.failed ? outcome.identifier.c_str() : "a model", outcome.message.c_str());
    std::abort();
  }
  return 0;
}
