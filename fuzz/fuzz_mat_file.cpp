// libFuzzer target: every byte string is a MAT-file read as the front end
// reads its inputs (see mat_input.h); any failed check aborts, which
// libFuzzer reports as a crash.
#include <cstdio>
#include <cstdlib>

#include "mat_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mat_input::Outcome outcome = mat_input::read_and_check(data, size);
  if (!outcome.problem.empty()) {
    std::fprintf(stderr, "pelvandor mat fuzz: %s\n", outcome.problem.c_str());
    std::abort();
  }
  return 0;
}
