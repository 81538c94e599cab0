// Our exp, log, pow and tanh: within 1 ulp of long double references on
// many arguments of the ranges the kernels and the probability fits see
// (and beyond), nearly always the correctly rounded value, and IEEE's
// special values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "common/portable_math.h"
#include "support/double_bits.h"

using namespace pelvandor;

namespace {

using fixtures::bits;

// Draws pseudo-random arguments for the exp, log, pow and tanh under test and compares each result
// with the long double function of the standard library, recording the worst error in ulps and the
// number of misrounded results. Each Range row ties together an argument generator, the function,
// its reference and a tolerance, and one loop runs every row. The later tests use fixed arguments
// with known answers. They compare by value where the sign of a zero does not matter, by bit
// pattern where it does, and test NaN results with isnan.
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Uniform in [0, 1), the same sequence everywhere.
struct Sequence {
  std::uint64_t state;
  double next() {
    // Unsigned arithmetic wraps modulo 2^64, which is the modulus of this linear congruential
    // step. The state advances before it is read, so the seed itself never becomes an output.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 53 bits and the divisor is 2^53, so both the conversion and the
    // division are exact. The largest result is 1 - 2^-53, hence 1 is never returned.
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// |got - want| in units of the last place of the double nearest to want
// (subnormal spacing below the normal range).
double ulps(double got, long double want) {
  const double nearest = static_cast<double>(want);
  // A finite long double can round to infinity as a double. The matching infinity then counts as
  // no error and anything else as an infinite one, because the formula below has no meaningful
  // spacing for infinity.
  if (std::isinf(nearest)) return std::isinf(got) && (got > 0) == (nearest > 0) ? 0 : inf;
  int e = 0;
  // frexp writes nearest as m * 2^e with m in [0.5, 1). For zero it would give e = 0 and a spacing
  // of 2^-53, far too coarse, so DBL_MIN stands in: its e is -1021, which leads to the subnormal
  // spacing 2^-1074.
  std::frexp(nearest == 0 ? DBL_MIN : nearest, &e);
  // A double with exponent e has 53 significant bits, so its neighbours are 2^(e - 53) apart: for
  // 1.0, e is 1 and the ulp 2^-52. Below the normal range the spacing stops shrinking, hence the
  // floor at -1074.
  const long double ulp = std::ldexp(1.0L, e - 53 < -1074 ? -1074 : e - 53);
  // The difference is taken in long double so that the extra bits of want count. A correctly
  // rounded result therefore scores up to 0.5, not 0.
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// One row of the accuracy table. All functions take two doubles so that one loop can serve them;
// those of one argument ignore the second, which their generators set to 0.
struct Range {
  std::string name;
  std::function<double(Sequence&, double&)> draw;  // an argument (the second, for pow, in the reference)
  std::function<double(double, double)> ours;
  std::function<long double(double, double)> reference;
  double most_misrounded;  // the fraction of results allowed to differ from the rounded reference
};

}  // namespace

TEST(PortableMath, WithinOneUlpOfLongDoubleAndMostlyCorrectlyRounded) {
  // The reference must carry more bits than a double, or its own rounding error would be as large
  // as the errors being measured.
  if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double is no wider than double here";
  // Returns a generator for [lo, hi). The bounds are captured by value because the returned
  // closure outlives this call.
  auto uniform = [](double lo, double hi) {
    return [lo, hi](Sequence& s, double& second) {
      second = 0;
      return lo + (hi - lo) * s.next();
    };
  };
  // The same draw for the base, with a fixed exponent handed over in second. In the table,
  // fractional degrees start at 0 or above, since a negative base would give NaN; the odd degrees
  // 3, 7 and -3 also take negative bases.
  auto with_degree = [](double lo, double hi, double degree) {
    return [lo, hi, degree](Sequence& s, double& second) {
      second = degree;
      return lo + (hi - lo) * s.next();
    };
  };
  auto exp_ = [](double x, double) { return portable_exp(x); };
  // The cast selects the long double overload; without it the reference would be computed in
  // double.
  auto expl_ = [](double x, double) { return std::exp(static_cast<long double>(x)); };
  auto pow_ = [](double x, double y) { return portable_pow(x, y); };
  auto powl_ = [](double x, double y) { return std::pow(static_cast<long double>(x), static_cast<long double>(y)); };
  auto tanh_ = [](double x, double) { return portable_tanh(x); };
  auto tanhl_ = [](double x, double) { return std::tanh(static_cast<long double>(x)); };
  // exp is the rbf kernel's hot path, in plain double arithmetic: about
  // one result in 200 is not the nearest; the others are computed in
  // double-double and rounded once.
  const Range ranges[] = {
      {"exp of rbf arguments", uniform(-50, 0), exp_, expl_, 0.01},
      {"exp over its whole range", uniform(-745, 709.7), exp_, expl_, 0.01},
      {"exp near 0", [](Sequence& s, double& second) { second = 0; return std::ldexp(s.next() - 0.5, -int(40 * s.next())); },
       exp_, expl_, 0.01},
      {"log", [](Sequence& s, double& second) { second = 0; return std::exp(-700 + 1400 * s.next()); },
       [](double x, double) { return portable_log(x); },
       [](double x, double) { return std::log(static_cast<long double>(x)); }, 0.001},
      {"log near 1", uniform(0.99, 1.01), [](double x, double) { return portable_log(x); },
       [](double x, double) { return std::log(static_cast<long double>(x)); }, 0.001},
      {"pow, degree 3", with_degree(-10, 10, 3), pow_, powl_, 0.001},
      {"pow, degree 2.5", with_degree(0, 10, 2.5), pow_, powl_, 0.001},
      {"pow, degree 7", with_degree(-10, 10, 7), pow_, powl_, 0.001},
      {"pow, degree -3", with_degree(-10, 10, -3), pow_, powl_, 0.001},
      {"pow, degree -2.5", with_degree(0, 10, -2.5), pow_, powl_, 0.001},
      {"pow, degree 0.5", with_degree(0, 1000, 0.5), pow_, powl_, 0.001},
      {"pow, degree 3.7", with_degree(0, 10, 3.7), pow_, powl_, 0.001},
      {"pow, degree 63.5, products and logarithms", with_degree(1e-7, 60000, 63.5), pow_, powl_, 0.001},
      {"pow, degree 64, products and logarithms", with_degree(40, 60000, 64), pow_, powl_, 0.001},
      {"pow, wide", [](Sequence& s, double& second) { second = -40 + 80 * s.next(); return std::exp(-17 + 34 * s.next()); },
       pow_, powl_, 0.001},
      {"tanh of sigmoid arguments", uniform(-20, 20), tanh_, tanhl_, 0.001},
      {"tanh near 0", [](Sequence& s, double& second) { second = 0; return std::ldexp(s.next() - 0.5, -int(34 * s.next())); },
       tanh_, tanhl_, 0.001},
  };
  // With this count a tolerance of 0.01 allows 2000 misrounded results and 0.001 allows 200.
  const int count = 200000;
  for (const Range& range : ranges) {
    // Every range restarts from the same seed, so adding, removing or reordering rows leaves the
    // arguments of the others unchanged.
    Sequence sequence{20261224};
    double worst = 0, worst_at = 0;
    int misrounded = 0;
    for (int n = 0; n < count; ++n) {
      double second = 0;
      const double x = range.draw(sequence, second);
      const double got = range.ours(x, second);
      const long double want = range.reference(x, second);
      const double error = ulps(got, want);
      if (!(error <= worst)) {
        worst = error;
        worst_at = x;
      }
      // Stricter than the ulp bound: a result 0.51 ulp away counts as misrounded here yet still
      // passes the limit of 1.
      if (got != static_cast<double>(want)) ++misrounded;
    }
    EXPECT_LT(worst, 1.0) << range.name << ", at " << worst_at;
    EXPECT_LE(misrounded, range.most_misrounded * count) << range.name;
  }
}

TEST(PortableMath, ExactResultsAreExact) {
  // Powers of small integers (and of their halves) that are doubles.
  for (int base = -10; base <= 10; ++base)
    for (int degree = 0; degree <= 12; ++degree) {
      // The largest product is 10^12, below 2^53, so the repeated multiplication never rounds.
      // Degree 0 leaves 1, also for base 0.
      double exact = 1;
      for (int k = 0; k < degree; ++k) exact *= base;
      EXPECT_EQ(portable_pow(base, degree), exact) << base << "^" << degree;
      // Halving the base and dividing by a power of two are both exact: base 3 with degree 2
      // expects 9 / 4 = 2.25.
      EXPECT_EQ(portable_pow(base / 2.0, degree), exact / std::ldexp(1.0, degree)) << base << "/2 ^" << degree;
      const int magnitude = base < 0 ? -base : base;
      // A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4. Zero would pass the bit
      // test too and must be excluded before the division.
      if (magnitude != 0 && (magnitude & (magnitude - 1)) == 0) {  // 1 / exact is a double too
        EXPECT_EQ(portable_pow(base, -degree), 1 / exact) << base << "^-" << degree;
      }
    }
  // Powers of ten: exact up to 10^22, and the nearest double (the
  // literal's) beyond and below.
  for (int n = -30; n <= 30; ++n) {
    const double want = std::strtod(("1e" + std::to_string(n)).c_str(), nullptr);
    EXPECT_EQ(portable_pow(10, n), want) << "10^" << n;
  }
  // IEEE square roots are correctly rounded, so equality demands the same of pow at degree 0.5. k
  // = 0 covers a zero base.
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(portable_pow(k * 0.37, 0.5), std::sqrt(k * 0.37)) << k * 0.37;
  EXPECT_EQ(portable_pow(9, 0.5), 3);
  EXPECT_EQ(portable_pow(2.25, 1.5), 3.375);
  EXPECT_EQ(portable_pow(16, 0.25), 2);
  EXPECT_EQ(portable_pow(4, 2.5), 32);
  EXPECT_EQ(portable_pow(2, -1074), std::ldexp(1.0, -1074));
  EXPECT_EQ(portable_pow(2, 1023), std::ldexp(1.0, 1023));
  EXPECT_EQ(portable_pow(0.5, 1074), std::ldexp(1.0, -1074));
  // Degree 2 is the product, as every library has it.
  Sequence sequence{7};
  for (int n = 0; n < 10000; ++n) {
    const double x = (sequence.next() - 0.5) * 20;
    ASSERT_EQ(portable_pow(x, 2), x * x) << x;
  }
  // The argument is exact, subnormals included, and the expected k ln 2 is rounded to double from
  // long double. Steps of 7 pass from -3 to 4, so log(1) is checked separately below.
  for (int k = -1074; k <= 1023; k += 7) EXPECT_EQ(portable_log(std::ldexp(1.0, k)), static_cast<double>(k * std::log(2.0L))) << k;
  EXPECT_EQ(portable_exp(0), 1);
  EXPECT_EQ(portable_exp(-0.0), 1);
  EXPECT_EQ(portable_exp(1), static_cast<double>(std::exp(1.0L)));
  EXPECT_EQ(portable_log(1), 0);
  // The comparison by value above would accept -0; this one requires +0.
  EXPECT_EQ(bits(portable_log(1)), bits(0.0));
}

TEST(PortableMath, SpecialValues) {
  struct Case {
    const char* name;
    double got;
    double want;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Some limits follow from base 2 logarithms: exp(-745) is about 2^-1074.8, over half the least
  // subnormal, and rounds up to it, while exp(-746), about 2^-1076.2, rounds to 0. For pow(1 +
  // 2^-52, 2^62) the natural logarithm is about 2^62 * 2^-52 = 1024, beyond the 709.78 or so where
  // exp overflows.
  const Case cases[] = {
      {"exp(+inf)", portable_exp(inf), inf},
      {"exp(-inf)", portable_exp(-inf), 0},
      {"exp(710) overflows", portable_exp(710), inf},
      {"exp(709.78) does not", portable_exp(709.78), static_cast<double>(std::exp(static_cast<long double>(709.78)))},
      {"exp(-746) underflows", portable_exp(-746), 0},
      {"exp(-745) is the least subnormal", portable_exp(-745), tiny},
      {"exp(-720) is subnormal", portable_exp(-720), static_cast<double>(std::exp(-720.0L))},
      {"exp(-1e-300)", portable_exp(-1e-300), 1},
      {"log(+0)", portable_log(0.0), -inf},
      {"log(-0)", portable_log(-0.0), -inf},
      {"log(+inf)", portable_log(inf), inf},
      {"log of the least subnormal", portable_log(tiny), static_cast<double>(std::log(static_cast<long double>(tiny)))},
      {"log of the largest double", portable_log(DBL_MAX), static_cast<double>(std::log(static_cast<long double>(DBL_MAX)))},
      {"pow(NaN, 0)", portable_pow(nan_value, 0), 1},
      {"pow(1, NaN)", portable_pow(1, nan_value), 1},
      {"pow(-1, +inf)", portable_pow(-1, inf), 1},
      {"pow(-1, -inf)", portable_pow(-1, -inf), 1},
      {"pow(0.5, +inf)", portable_pow(0.5, inf), 0},
      {"pow(0.5, -inf)", portable_pow(0.5, -inf), inf},
      {"pow(-2, +inf)", portable_pow(-2, inf), inf},
      {"pow(2, -inf)", portable_pow(2, -inf), 0},
      {"pow(+0, -3)", portable_pow(0.0, -3), inf},
      {"pow(-0, -3)", portable_pow(-0.0, -3), -inf},
      {"pow(-0, -2)", portable_pow(-0.0, -2), inf},
      {"pow(-0, -2.5)", portable_pow(-0.0, -2.5), inf},
      {"pow(-inf, 3)", portable_pow(-inf, 3), -inf},
      {"pow(-inf, 2.5)", portable_pow(-inf, 2.5), inf},
      {"pow(+inf, -1)", portable_pow(inf, -1), 0},
      {"pow(-2, 3)", portable_pow(-2, 3), -8},
      {"pow(-1, 2^60)", portable_pow(-1, std::ldexp(1.0, 60)), 1},
      {"pow(10, 400) overflows", portable_pow(10, 400), inf},
      {"pow(-10, 401) overflows", portable_pow(-10, 401), -inf},
      {"pow(10, -400) underflows", portable_pow(10, -400), 0},
      {"pow(1 + 2^-52, 2^62)", portable_pow(1 + DBL_EPSILON, std::ldexp(1.0, 62)), inf},
      {"pow(1e-300, 1e-300)", portable_pow(1e-300, 1e-300), 1},
      {"tanh(+inf)", portable_tanh(inf), 1},
      {"tanh(-inf)", portable_tanh(-inf), -1},
      {"tanh(25)", portable_tanh(25), 1},
      {"tanh(-25)", portable_tanh(-25), -1},
      {"tanh(1e-300)", portable_tanh(1e-300), 1e-300},
      {"tanh of the least subnormal", portable_tanh(tiny), tiny},
  };
  // Comparing bits tells 0 from -0, so a want of 0 in the table means +0.
  for (const Case& c : cases) EXPECT_EQ(bits(c.got), bits(c.want)) << c.name << ": " << c.got << ", expected " << c.want;
  // Signed zeros and NaN.
  EXPECT_EQ(bits(portable_tanh(0.0)), bits(0.0));
  EXPECT_EQ(bits(portable_tanh(-0.0)), bits(-0.0));
  EXPECT_EQ(bits(portable_pow(-0.0, 3)), bits(-0.0));
  // Only an odd integer degree keeps the sign of a negative zero; 2.5 drops it.
  EXPECT_EQ(bits(portable_pow(-0.0, 2.5)), bits(0.0));
  EXPECT_EQ(bits(portable_pow(-inf, -3)), bits(-0.0));
  // 10^-401 lies far below the least subnormal and underflows, but the odd degree still leaves its
  // sign on the zero.
  EXPECT_EQ(bits(portable_pow(-10, -401)), bits(-0.0));
  // NaN has many bit patterns and equals nothing, itself included, so these cases cannot join the
  // table. 1.0 / 3 as a double is not an integer, so -8 to that power is NaN rather than -2.
  for (double nan_result : {portable_exp(nan_value), portable_log(nan_value), portable_log(-1), portable_log(-inf),
                            portable_pow(nan_value, 2), portable_pow(2, nan_value), portable_pow(-8, 1.0 / 3),
                            portable_pow(-10, 2.5), portable_pow(-inf, nan_value), portable_tanh(nan_value)})
    EXPECT_TRUE(std::isnan(nan_result));
  // tanh is odd, exactly.
  Sequence sequence{11};
  for (int n = 0; n < 10000; ++n) {
    const double x = (sequence.next() - 0.5) * 50;
    // Arguments span [-25, 25), which takes in the tails where tanh rounds to 1 or -1.
    ASSERT_EQ(bits(portable_tanh(-x)), bits(-portable_tanh(x))) << x;
  }
}
