// The class probability rules of training/class_probabilities: the pair
// sigmoid and its clamp, one and two classes, the coupling on pairs whose
// answer is known and on random pairs through its optimality conditions,
// the m x k fill, its bits (pinned, so that every build, 32-bit included,
// must give them), and its memory on allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/allocation.h"
#include "common/error.h"
#include "common/portable_math.h"
#include "training/class_probabilities.h"
#include "support/double_bits.h"

using namespace pelvandor;

namespace {

using fixtures::bits;

// R(s, t) = r_st from the pairs' r in pair order.
std::vector<double> pair_matrix(const std::vector<double>& r, std::size_t k) {
  std::vector<double> R(k * k, 0.0);
  std::size_t q = 0;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k; ++j, ++q) {
      R[i + k * j] = r[q];
      R[j + k * i] = 1 - r[q];
    }
  return R;
}

}  // namespace

TEST(PairProbability, IsTheSigmoidClampedToItsBounds) {
  const double low = 1e-7, high = 1 - 1e-7;
  struct Case {
    double f, a, b, want;
  };
  const Case cases[] = {
      {0, 3, 0, 0.5},                              // exp (0) = 1
      {2, -3, 1, 1 / (1 + portable_exp(-5))},      // f a + b, unclamped
      {1, 16, 0, 1 / (1 + portable_exp(16))},      // 1.13e-7: just inside
      {-1, 16, 0, 1 / (1 + portable_exp(-16))},    // 1 - 1.13e-7: just inside
      {1, 16.2, 0, low},                           // 9.2e-8: clamped
      {-1, 16.2, 0, high},
      {1, 1, 800, low},                            // exp overflows to inf: r = 0
      {1, 1, -800, high},                          // exp underflows to 0: r = 1
      {1e200, 1e200, 0, low},                      // f a overflows
  };
  for (const Case& c : cases)
    EXPECT_EQ(bits(pair_probability(c.f, c.a, c.b)), bits(c.want)) << c.f << " " << c.a << " " << c.b;
}

TEST(Couple, OneAndTwoClassesAreExact) {
  double p[2] = {0, 0};
  couple(nullptr, 1, p);
  EXPECT_EQ(p[0], 1.0);
  const double r = 0.8;
  couple(&r, 2, p);
  EXPECT_EQ(bits(p[0]), bits(0.8));
  EXPECT_EQ(bits(p[1]), bits(1 - 0.8));
}

// Pairs consistent with some p (r_st = p_s / (p_s + p_t)) make Q p = 0, so
// that p itself is the coupling's answer.
TEST(Couple, ConsistentPairsGiveBackTheirClassProbabilities) {
  struct Case {
    std::vector<double> p;
  };
  const Case cases[] = {
      {{1.0 / 3, 1.0 / 3, 1.0 / 3}},  // every pair 1/2
      {{0.5, 0.25, 0.25}},            // r = 2/3, 2/3, 1/2
      {{0.6, 0.3, 0.1}},              // r = 2/3, 6/7, 3/4
      {{0.1, 0.2, 0.3, 0.4}},
  };
  for (const Case& c : cases) {
    const std::size_t k = c.p.size();
    std::vector<double> r;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = i + 1; j < k; ++j) r.push_back(c.p[i] / (c.p[i] + c.p[j]));
    std::vector<double> got(k);
    couple(r.data(), k, got.data());
    for (std::size_t t = 0; t < k; ++t) EXPECT_NEAR(got[t], c.p[t], 1e-15) << "k = " << k << ", class " << t;
  }
}

// On random pairs the answer meets the optimality conditions of
// minimising p'Qp / 2 subject to sum (p) = 1: Q p = (p'Qp) e.
TEST(Couple, RandomPairsMeetTheOptimalityConditions) {
  std::mt19937_64 draw(20270103);
  std::uniform_real_distribution<double> unit(1e-7, 1 - 1e-7);
  for (std::size_t k : {3u, 4u, 5u, 7u, 10u, 16u})
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> r(k * (k - 1) / 2);
      for (double& v : r) v = unit(draw);
      std::vector<double> p(k);
      couple(r.data(), k, p.data());
      const std::vector<double> R = pair_matrix(r, k);
      std::vector<double> Qp(k, 0.0);
      double pQp = 0, sum = 0;
      for (std::size_t t = 0; t < k; ++t) {
        for (std::size_t s = 0; s < k; ++s) {
          double q = 0;
          if (s == t)
            for (std::size_t u = 0; u < k; ++u) q += R[u + k * t] * R[u + k * t];
          else
            q = -R[s + k * t] * R[t + k * s];
          Qp[t] += q * p[s];
        }
        pQp += p[t] * Qp[t];
        sum += p[t];
      }
      EXPECT_NEAR(sum, 1, 1e-12) << "k = " << k << ", trial " << trial;
      for (std::size_t t = 0; t < k; ++t) EXPECT_NEAR(Qp[t], pQp, 1e-12) << "k = " << k << ", class " << t;
    }
}

// The m x k fill: row t couples the sigmoids of row t's decision values;
// one class fills ones, two [r, 1 - r].
TEST(ClassProbabilities, EachRowCouplesItsPairs) {
  const std::size_t m = 2;
  const double values3[] = {0.5, -1, 2, 0.25, -0.75, 3};  // 2 x 3, column-major
  const double a3[] = {-2, -1.5, -0.5}, b3[] = {0.1, -0.2, 0.3};
  std::vector<double> prob(m * 3);
  class_probabilities(values3, m, 3, a3, b3, prob.data());
  for (std::size_t t = 0; t < m; ++t) {
    double r[3], p[3];
    for (std::size_t q = 0; q < 3; ++q) r[q] = pair_probability(values3[t + m * q], a3[q], b3[q]);
    couple(r, 3, p);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(bits(prob[t + m * c]), bits(p[c])) << t << ", " << c;
  }
  const double values2[] = {1.5, -0.5}, a2[] = {-1.25}, b2[] = {0.5};
  std::vector<double> two(m * 2);
  class_probabilities(values2, m, 2, a2, b2, two.data());
  for (std::size_t t = 0; t < m; ++t) {
    const double r = pair_probability(values2[t], a2[0], b2[0]);
    EXPECT_EQ(bits(two[t]), bits(r));
    EXPECT_EQ(bits(two[t + m]), bits(1 - r));
  }
  std::vector<double> one(m, 0.0);
  class_probabilities(nullptr, m, 1, nullptr, nullptr, one.data());
  EXPECT_EQ(one, std::vector<double>(m, 1.0));
}

// The bits of one four-class sample, as every build must give them: the
// exp and the order of elimination are fixed, so a change of either (or a
// compiler contracting into fused multiply-adds) shows here, in the native
// and in the -m32 build of these tests.
TEST(ClassProbabilities, GiveTheSameBitsInEveryBuild) {
  const double values[] = {1.25, -0.5, 0.75, -2, 0.125, 1.5};
  const double a[] = {-1.5, -2.25, -0.75, -1, -3, -0.5}, b[] = {0.25, -0.125, 0.5, 0, 0.375, -0.25};
  double prob[4];
  class_probabilities(values, 1, 4, a, b, prob);
  // 0.20650936265487868, 0.07683289543761773, 0.5438711630758424 and
  // 0.1727865788316612 (Octave's exp and LAPACK solve: the same to 2 ulp).
  const std::uint64_t want[4] = {0x3fca6ee61775d332u, 0x3fb3ab5215295bb8u, 0x3fe167647f54be44u, 0x3fc61ddee0a285e2u};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(bits(prob[c]), want[c]) << "class " << c << ": " << prob[c];
}

// Every allocation of the fill can fail: the failure is the core's
// out-of-memory error, and nothing stays allocated.
TEST(ClassProbabilities, ReleaseEverythingWhenAnAllocationFails) {
  const double values[] = {0.5, -1, 2, 0.25, -0.75, 3};
  const double a[] = {-2, -1.5, -0.5}, b[] = {0.1, -0.2, 0.3};
  double prob[6];
  allocation_hooks::reset_counts();
  class_probabilities(values, 2, 3, a, b, prob);
  const std::int64_t attempts = allocation_hooks::attempts();
  ASSERT_GT(attempts, 0);
  const std::int64_t live = allocation_hooks::live_blocks();
  for (std::int64_t k = 1; k <= attempts; ++k) {
    allocation_hooks::fail_at(k);
    try {
      class_probabilities(values, 2, 3, a, b, prob);
      ADD_FAILURE() << "allocation " << k << " failed and the call went on";
    } catch (const Error& e) {
      EXPECT_STREQ(e.identifier(), "Pelvandor:outOfMemory") << "allocation " << k;
    }
    allocation_hooks::fail_at(0);
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << "allocation " << k;
  }
}
