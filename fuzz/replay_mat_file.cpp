// Reads each MAT-file given as mat_input.h does, with no instrumentation,
// so that Valgrind can watch every read: scripts/test-sanitizers.sh runs it
// on the MAT-file fuzzer's corpus. Exits 1 when a check failed.
//
//   pelvandor_mat_replay FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "mat_input.h"

int main(int argc, char** argv) {
  int failed = 0;
  for (int k = 1; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot read\n", argv[k]);
      ++failed;
      continue;
    }
    const mat_input::Outcome o =
        mat_input::read_and_check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!o.problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[k], o.problem.c_str());
      ++failed;
    }
  }
  std::printf("%d files replayed, %d failed\n", argc - 1, failed);
  return failed == 0 ? 0 : 1;
}
