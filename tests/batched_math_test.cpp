// The batched exp, tanh and pow (vector/batched_math.h) against the
// one-value functions, bit for bit, on every vector path: random bit
// patterns over the whole double range, the ranges the kernels use, every
// special value and the neighbours of each threshold where the code
// changes branch, at every batch length and offset. NaN is compared by
// its bits too: the vector paths hand NaN lanes to the one-value
// function, so even the payload must be the same.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/portable_math.h"
#include "vector/batched_math.h"
#include "support/vector_paths.h"
#include "vector/vector_path.h"
#include "support/double_bits.h"

using namespace pelvandor;
using fixtures::available_paths;
using fixtures::ForcedPath;

namespace {

using fixtures::bits;
using fixtures::from_bits;

constexpr double inf = std::numeric_limits<double>::infinity();

struct Lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state ^ (state >> 29);
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53); }
};

struct Function {
  std::string family;  // exp, tanh or pow
  std::string name;
  std::function<void(const double*, double*, std::int32_t)> batched;
  std::function<double(double)> one;
};

std::vector<Function> functions() {
  std::vector<Function> list = {
      {"exp", "exp", portable_exp_n, [](double x) { return portable_exp(x); }},
      {"tanh", "tanh", portable_tanh_n, [](double x) { return portable_tanh(x); }},
  };
  // Every route of pow: the kernels' usual degrees, integers and
  // half-integers by products (at and beyond the limit of 64), other
  // degrees by logarithms, and the degrees with a route of their own.
  const double degrees[] = {0.5, 2.5, 3, 7.3, -1.5, 1, 2, -3, 64, 63.5, 64.5, 65, -7, 1e-3, 0.1, 1e10, 0, -0.0,
                            std::numeric_limits<double>::quiet_NaN(), inf};
  for (double degree : degrees) {
    char name[40];
    std::snprintf(name, sizeof name, "pow(x, %g)", degree);
    list.push_back({"pow", name, [degree](const double* x, double* out, std::int32_t n) { portable_pow_n(x, degree, out, n); },
                    [degree](double x) { return portable_pow(x, degree); }});
  }
  return list;
}

// Runs `f` over `args` in batches of 256, the kernels' step, and expects
// every result's bits to be the one-value function's; reports the first
// few that differ.
void expect_same_bits(const Function& f, const std::vector<double>& args, const std::string& what) {
  std::vector<double> out(args.size());
  const std::size_t step = 256;
  for (std::size_t s = 0; s < args.size(); s += step) {
    const std::size_t n = args.size() - s < step ? args.size() - s : step;
    f.batched(args.data() + s, out.data() + s, static_cast<std::int32_t>(n));
  }
  int reported = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const double want = f.one(args[i]);
    if (bits(out[i]) == bits(want)) continue;
    ++differing;
    if (reported++ < 5) {
      char text[200];
      std::snprintf(text, sizeof text, "%s(%a) = %a batched, %a alone", f.name.c_str(), args[i], out[i], want);
      ADD_FAILURE() << what << ": " << text;
    }
  }
  EXPECT_EQ(differing, 0u) << what << ", " << f.name << ": of " << args.size();
}

// The values where the code of exp, tanh or pow changes branch, with their
// neighbours and negations, and IEEE's special values.
std::vector<double> special_arguments() {
  const double edges[] = {0,
                          std::numeric_limits<double>::denorm_min(),
                          DBL_MIN,
                          DBL_MAX,
                          inf,
                          0x1p-54,
                          0x1p-28,
                          0x1p-8,
                          1.0 / 256,
                          std::log(2.0) / 64,
                          std::log(2.0) / 128,
                          0.5,
                          1,
                          2,
                          22,
                          690,
                          693.1471805599453,
                          709.782712893383973096,
                          710,
                          745.133219101941108420,
                          746,
                          750,
                          1e6,
                          0x1p1000};
  std::vector<double> args;
  for (double e : edges) {
    double below = e, above = e;
    for (int step = 0; step < 4; ++step) {
      below = std::nextafter(below, -inf);
      above = std::nextafter(above, inf);
      for (double v : {below, above}) {
        args.push_back(v);
        args.push_back(-v);
      }
    }
    args.push_back(e);
    args.push_back(-e);
  }
  // Every power of two and its neighbours: where pow's products give way
  // to logarithms, for each degree.
  for (int k = -1074; k <= 1023; ++k) {
    const double p = std::ldexp(1.0, k);
    for (double v : {std::nextafter(p, 0.0), p, std::nextafter(p, inf)}) {
      args.push_back(v);
      args.push_back(-v);
    }
  }
  for (std::uint64_t nan_bits : {0x7ff8000000000000ULL, 0xfff8000000000000ULL, 0x7ff4000000000001ULL,
                                 0x7fffffffffffffffULL, 0xfff0000000000abcULL})
    args.push_back(from_bits(nan_bits));
  for (std::uint64_t subnormal : {1ULL, 2ULL, 0x0008000000000000ULL, 0x000fffffffffffffULL, 0x0000000123456789ULL})
    args.push_back(from_bits(subnormal));
  return args;
}

std::vector<double> random_bit_patterns(std::size_t count, std::uint64_t seed) {
  Lcg rng{seed};
  std::vector<double> args(count);
  for (double& a : args) a = from_bits(rng.next());
  return args;
}

std::vector<double> uniform_arguments(std::size_t count, double lo, double hi, std::uint64_t seed) {
  Lcg rng{seed};
  std::vector<double> args(count);
  for (double& a : args) a = rng.uniform(lo, hi);
  return args;
}

}  // namespace

TEST(BatchedMath, SameBitsAsOneValueOnEveryPath) {
  struct Range {
    const char* function;
    const char* name;
    double lo, hi;
  };
  const Range ranges[] = {
      {"exp", "[-750, 710]", -750, 710},
      {"exp", "rbf arguments [-50, 0]", -50, 0},
      {"exp", "near 0", -1e-3, 1e-3},
      {"tanh", "[-40, 40]", -40, 40},
      {"tanh", "near 0", -0.02, 0.02},
      {"pow", "bases [0, 1e6]", 0, 1e6},
      {"pow", "bases [0, 3]", 0, 3},
      {"pow", "bases near 1", 0.99, 1.01},
      {"pow", "bases [-10, 10]", -10, 10},
  };
  const std::size_t count = std::size_t(1) << 21;
  for (VectorPath path : available_paths()) {
    ForcedPath forced(path);
    const std::string on = std::string(" on ") + vector_path_name(path);
    for (const Function& f : functions()) {
      // pow's many degrees share the millions of arguments.
      const std::size_t share = f.family == "pow" ? count / 8 : count;
      expect_same_bits(f, random_bit_patterns(share, 20270103), "random bit patterns" + on);
      expect_same_bits(f, special_arguments(), "special values" + on);
      for (const Range& r : ranges)
        if (f.family == r.function) expect_same_bits(f, uniform_arguments(share, r.lo, r.hi, 77), r.name + on);
    }
  }
}

// Every length the kernels' steps can have at every offset from an
// aligned start, in place and not: the right entries and nothing beyond.
TEST(BatchedMath, EveryLengthAndOffset) {
  const std::vector<double> pool = uniform_arguments(300, -30, 30, 5);
  for (VectorPath path : available_paths()) {
    ForcedPath forced(path);
    for (const Function& f : functions())
      for (std::int32_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 255, 256})
        for (int offset = 0; offset < 4; ++offset) {
          const std::string what = f.name + " on " + vector_path_name(path) + ", n " + std::to_string(n) +
                                   ", offset " + std::to_string(offset);
          alignas(32) double in[264], out[264];
          for (int i = 0; i < 264; ++i) {
            in[i] = pool[static_cast<std::size_t>(i) % pool.size()];
            out[i] = -1234.5;
          }
          f.batched(in + offset, out + offset, n);
          for (int i = 0; i < 264; ++i) {
            const bool inside = i >= offset && i < offset + n;
            const double want = inside ? f.one(in[i]) : -1234.5;
            ASSERT_EQ(bits(out[i]), bits(want)) << what << ", entry " << i;
          }
          f.batched(in + offset, in + offset, n);  // in place
          for (int i = 0; i < n; ++i) ASSERT_EQ(bits(in[offset + i]), bits(out[offset + i])) << what << ", in place";
        }
  }
}
