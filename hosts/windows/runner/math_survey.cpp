// The C library's exp, pow, tanh and log and our own (common/portable_math)
// on the arguments the kernels and the probability fits see, so that the
// test script can compare their bits between the Linux and the Windows
// builds:
//
//   pelvandor_math_survey write <count> <file>
//       For each of <count> pseudo-random draws (the same sequence
//       everywhere), the twelve results below as bit patterns.
//   pelvandor_math_survey compare <file> <file>
//       One line per function: how many of the results differ.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/portable_math.h"

namespace {

constexpr int columns = 12;
const char* const names[columns] = {
    "exp on [-50, 0]",          "pow on [-10, 10], degree 2",   "pow on [-10, 10], degree 3",
    "pow on [0, 10], degree 2.5", "tanh on [-20, 20]",           "log on (0, 1e10]",
    "portable exp",             "portable pow, degree 2",       "portable pow, degree 3",
    "portable pow, degree 2.5", "portable tanh",                "portable log"};

struct Lcg {
  std::uint64_t state;
  double uniform() {  // [0, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// Through a volatile, so that the compiler cannot fold or vectorise the
// library's calls into something else.
double library(int which, double x) {
  volatile double v = x;
  switch (which) {
    case 0: return std::exp(v);
    case 1: return std::pow(v, 2.0);
    case 2: return std::pow(v, 3.0);
    case 3: return std::pow(v, 2.5);
    case 4: return std::tanh(v);
    default: return std::log(v);
  }
}

double ours(int which, double x) {
  using namespace pelvandor;
  switch (which) {
    case 0: return portable_exp(x);
    case 1: return portable_pow(x, 2.0);
    case 2: return portable_pow(x, 3.0);
    case 3: return portable_pow(x, 2.5);
    case 4: return portable_tanh(x);
    default: return portable_log(x);
  }
}

int write(long count, const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return 2;
  Lcg rng{20261224};
  bool ok = true;
  for (long n = 0; n < count && ok; ++n) {
    const double arguments[6] = {-50 * rng.uniform(), -10 + 20 * rng.uniform(), -10 + 20 * rng.uniform(),
                                 10 * rng.uniform(),  -20 + 40 * rng.uniform(), 1e10 * (1 - rng.uniform())};
    std::uint64_t out[columns];
    for (int k = 0; k < 6; ++k) {
      const double a = library(k, arguments[k]), b = ours(k, arguments[k]);
      std::memcpy(&out[k], &a, 8);
      std::memcpy(&out[6 + k], &b, 8);
    }
    ok = std::fwrite(out, sizeof out, 1, file) == 1;
  }
  return std::fclose(file) == 0 && ok ? 0 : 2;
}

int compare(const char* a_path, const char* b_path) {
  std::FILE* a = std::fopen(a_path, "rb");
  std::FILE* b = std::fopen(b_path, "rb");
  if (!a || !b) return 2;
  long differ[columns] = {}, rows = 0;
  std::uint64_t x[columns], y[columns];
  while (std::fread(x, sizeof x, 1, a) == 1 && std::fread(y, sizeof y, 1, b) == 1) {
    ++rows;
    for (int k = 0; k < columns; ++k) differ[k] += x[k] != y[k];
  }
  std::fclose(a);
  std::fclose(b);
  for (int k = 0; k < columns; ++k) std::printf("%s: %ld of %ld differ\n", names[k], differ[k], rows);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write(std::atol(argv[2]), argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
  std::fprintf(stderr, "usage: pelvandor_math_survey write <count> <file> | compare <file> <file>\n");
  return 2;
}
