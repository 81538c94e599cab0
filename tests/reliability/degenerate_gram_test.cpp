// Degenerate and indefinite Gram matrices through the entry: every
// formulation gives a model or a clear Pelvandor: error, in bounded time,
// with nothing left allocated, and the cases with a known answer give it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "reliability.h"
#include "support/fixtures.h"

using reliability::entry_call;
using reliability::expect_clean;
using reliability::Observed;

namespace {

const char* const formulation_names[5] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};

std::string formulation_name(const testing::TestParamInfo<int>& info) { return formulation_names[info.param]; }

std::vector<double> params_for(int formulation, double shrinking = 1) {
  return fixtures::parameters(formulation, 1.0, 0.5, 0.1, 0.001, 100, shrinking);
}

// Two alternating classes 3 and 7 for classification, sin(i) otherwise.
std::vector<double> targets_for(int formulation, std::size_t l) {
  std::vector<double> t(l);
  for (std::size_t i = 0; i < l; ++i)
    t[i] = formulation <= 1 ? (i % 2 ? 7.0 : 3.0) : std::sin(static_cast<double>(i));
  return t;
}

std::vector<double> random_matrix(std::size_t l, std::uint64_t seed, bool symmetric) {
  fixtures::Lcg rng(seed);
  std::vector<double> g(l * l);
  for (std::size_t j = 0; j < l; ++j)
    for (std::size_t i = 0; i < l; ++i) {
      if (symmetric && i < j)
        g[j * l + i] = g[i * l + j];
      else
        g[j * l + i] = rng.uniform() * 2 - 1;
    }
  return g;
}

// Samples i and i + 3k are the same point; with alternating labels the
// duplicates of a point carry both labels.
std::vector<double> duplicates(std::size_t l) {
  const std::size_t m = 3;
  const std::vector<double> base = fixtures::rbf_gram(static_cast<int>(m), 2, 1.0, 5);
  std::vector<double> g(l * l);
  for (std::size_t j = 0; j < l; ++j)
    for (std::size_t i = 0; i < l; ++i) g[j * l + i] = base[(j % m) * m + i % m];
  return g;
}

std::vector<double> scaled_rbf(std::size_t l, double scale) {
  std::vector<double> g = fixtures::rbf_gram(static_cast<int>(l), 2, 1.0, 11);
  for (double& v : g) v *= scale;
  return g;
}

struct GramCase {
  const char* name;
  std::function<std::vector<double>(std::size_t)> make;
  bool positive_semidefinite;  // the solver must converge to a model
  // nu_svc rescales its solution by 1/r, and r = 0 when every sample looks
  // alike to the kernel (a constant Gram matrix): the formulation then has
  // no finite coefficients, which the entry reports as Pelvandor:overflow.
  bool samples_alike;
};

const GramCase gram_cases[] = {
    {"duplicates", duplicates, true, false},
    {"zeros", [](std::size_t l) { return std::vector<double>(l * l, 0.0); }, true, true},
    {"constant", [](std::size_t l) { return std::vector<double>(l * l, 2.5); }, true, true},
    {"negative_definite", [](std::size_t l) { return scaled_rbf(l, -1.0); }, false, false},
    {"indefinite", [](std::size_t l) { return random_matrix(l, 21, true); }, false, false},
    {"asymmetric", [](std::size_t l) { return random_matrix(l, 22, false); }, false, false},
};

struct Case {
  int gram_case;
  int formulation;
  int shrinking;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(gram_cases[info.param.gram_case].name) + "_" + formulation_names[info.param.formulation] +
         (info.param.shrinking ? "_shrinking" : "_no_shrinking");
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (int g = 0; g < static_cast<int>(sizeof gram_cases / sizeof gram_cases[0]); ++g)
    for (int f = 0; f < 5; ++f)
      for (int s = 0; s < 2; ++s) cases.push_back({g, f, s});
  return cases;
}

class DegenerateGram : public testing::TestWithParam<Case> {};

TEST_P(DegenerateGram, GivesConsistentModelOrClearError) {
  const Case c = GetParam();
  const GramCase& g = gram_cases[c.gram_case];
  const std::size_t l = 8;
  const Observed r = reliability::run(
      entry_call(g.make(l), l, targets_for(c.formulation, l), params_for(c.formulation, c.shrinking)));
  // Running to the pass limit (the asymmetric matrix with nu_svr, 16
  // variables) takes about 3 s natively.
  expect_clean(r, 10.0, 1);
  if (g.samples_alike && c.formulation == 1) {
    EXPECT_EQ(r.outcome.identifier, "Pelvandor:overflow") << r.outcome.message;
  } else if (g.positive_semidefinite) {
    ASSERT_FALSE(r.outcome.failed) << r.outcome.identifier << ": " << r.outcome.message;
    EXPECT_FALSE(r.pass_limit_warning) << "a positive semidefinite problem must converge";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DegenerateGram, testing::ValuesIn(all_cases()), case_name);

// One and two samples through every formulation.
class SmallProblem : public testing::TestWithParam<int> {};

TEST_P(SmallProblem, OneAndTwoSamples) {
  const int f = GetParam();
  for (std::size_t l : {1u, 2u}) {
    SCOPED_TRACE(l);
    const Observed r = reliability::run(entry_call(scaled_rbf(l, 1.0), l, targets_for(f, l), params_for(f)));
    expect_clean(r, 2.0, 0);
    ASSERT_FALSE(r.outcome.failed) << r.outcome.identifier << ": " << r.outcome.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Formulations, SmallProblem, testing::Range(0, 5),
                         formulation_name);

TEST(SmallProblem, OneByOneOneClassKeepsItsStartingPoint) {
  // One variable and the constraint sum alpha = nu l: alpha = nu, and rho is
  // the gradient K alpha.
  const Observed r = reliability::run(entry_call({2.0}, 1, {0.0}, fixtures::parameters(2, 1.0, 0.5)));
  expect_clean(r, 2.0, 0);
  ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
  EXPECT_EQ(r.outcome.outputs[0].values, std::vector<double>{0.5});
  EXPECT_EQ(r.outcome.outputs[1].values, std::vector<double>{0.0});
  EXPECT_EQ(r.outcome.outputs[2].values, std::vector<double>{1.0});
}

TEST(SmallProblem, TwoSamplesOfTwoClassesMeetInTheMiddle) {
  // max 2a - a^2 q / 2 with q = K11 + K22 - 2 K12 gives a = 2 / q, below C.
  const double k12 = 0.25;
  const Observed r = reliability::run(entry_call({1, k12, k12, 1}, 2, {1, -1}, fixtures::parameters(0, 10.0)));
  expect_clean(r, 2.0, 0);
  ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
  const std::vector<double>& coef = r.outcome.outputs[0].values;
  ASSERT_EQ(coef.size(), 2u);
  EXPECT_NEAR(coef[0], 2 / (2 - 2 * k12), 1e-6);
  EXPECT_NEAR(coef[1], -2 / (2 - 2 * k12), 1e-6);
}

TEST(ClassLayout, SingleClassGivesAnEmptyModelWithItsLabel) {
  for (int f : {0, 1}) {
    SCOPED_TRACE(formulation_names[f]);
    const std::size_t l = 5;
    const Observed r = reliability::run(entry_call(scaled_rbf(l, 1.0), l, std::vector<double>(l, 4.0), params_for(f)));
    expect_clean(r, 2.0, 0);
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    const std::vector<fuzz_call::Input>& o = r.outcome.outputs;
    EXPECT_EQ(o[0].rows * o[0].cols, 0u);
    EXPECT_EQ(o[1].cols, 0u);
    EXPECT_EQ(o[2].cols, 0u);
    EXPECT_EQ(o[3].values, std::vector<double>{0.0});
    EXPECT_EQ(o[4].values, std::vector<double>{4.0});
  }
}

TEST(ClassLayout, OneSamplePerClassMakesEverySampleASupportVector) {
  const std::size_t l = 6;
  const std::vector<double> labels = {6, 5, 4, 3, 2, 1};
  for (int f : {0, 1}) {
    SCOPED_TRACE(formulation_names[f]);
    const Observed r = reliability::run(entry_call(scaled_rbf(l, 1.0), l, labels, params_for(f)));
    expect_clean(r, 2.0, 0);
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    const std::vector<fuzz_call::Input>& o = r.outcome.outputs;
    EXPECT_EQ(o[0].rows, l - 1);
    EXPECT_EQ(o[2].cols, l * (l - 1) / 2);
    EXPECT_EQ(o[3].values, std::vector<double>(l, 1.0));
    EXPECT_EQ(o[4].values, labels);
  }
}

TEST(ClassLayout, SeventeenClasses) {
  // 34 samples, two per class, the classes first seen in order 16, 15, ..., 0.
  const std::size_t l = 34;
  std::vector<double> targets(l), labels;
  for (std::size_t i = 0; i < l; ++i) targets[i] = static_cast<double>(16 - i % 17);
  for (int c = 16; c >= 0; --c) labels.push_back(c);
  for (int f : {0, 1}) {
    SCOPED_TRACE(formulation_names[f]);
    const Observed r = reliability::run(entry_call(fixtures::rbf_gram(static_cast<int>(l), 2, 3.0, 17), l, targets,
                                              params_for(f)));
    expect_clean(r, 5.0, 0);
    ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
    const std::vector<fuzz_call::Input>& o = r.outcome.outputs;
    EXPECT_EQ(o[0].rows, 16u);
    EXPECT_EQ(o[2].cols, 136u);
    EXPECT_EQ(o[4].values, labels);
  }
}

TEST(ZeroGram, BalancedClassesAllGoToTheBound) {
  // With K = 0 the dual is max sum alpha: every alpha reaches C, and rho,
  // the midpoint of the bounds of y G = -y, is 0.
  const std::size_t l = 6;
  const double C = 2;
  const Observed r = reliability::run(
      entry_call(std::vector<double>(l * l, 0.0), l, {1, -1, 1, -1, 1, -1}, fixtures::parameters(0, C)));
  expect_clean(r, 2.0, 0);
  ASSERT_FALSE(r.outcome.failed) << r.outcome.message;
  const std::vector<fuzz_call::Input>& o = r.outcome.outputs;
  // Support vectors grouped by class: samples 0, 2, 4, then 1, 3, 5.
  EXPECT_EQ(o[1].values, (std::vector<double>{0, 2, 4, 1, 3, 5}));
  EXPECT_EQ(o[0].values, (std::vector<double>{C, C, C, -C, -C, -C}));
  EXPECT_EQ(o[2].values, std::vector<double>{0.0});
}

// The column cache holds kernel values in single precision: finite values
// beyond it are rejected before training, values within it are trained on.
class LargeGram : public testing::TestWithParam<int> {};

TEST_P(LargeGram, ValuesBeyondSinglePrecisionAreRejected) {
  const int f = GetParam();
  const std::size_t l = 6;
  for (double scale : {1e300, -1e300, 3.5e38, 3.4028234663852886e38, 8.6e37}) {
    SCOPED_TRACE(scale);
    const Observed r = reliability::run(entry_call(scaled_rbf(l, scale), l, targets_for(f, l), params_for(f)));
    expect_clean(r, 2.0, 0);
    EXPECT_EQ(r.outcome.identifier, "Pelvandor:gramRange");
    EXPECT_NE(r.outcome.message.find("row 1, column 1"), std::string::npos) << r.outcome.message;
  }
}

TEST_P(LargeGram, ValuesWithinSinglePrecisionGiveModelOrOverflowError) {
  // Up to a quarter of the largest float validation accepts (the curvature
  // of a pair then stays a finite float); the solver's sums may still
  // overflow (Pelvandor:overflow), and a model must be finite and consistent.
  const int f = GetParam();
  const std::size_t l = 4;
  for (double scale : {3.4028234663852886e38 / 4, 1e30}) {
    SCOPED_TRACE(scale);
    const Observed r = reliability::run(entry_call(scaled_rbf(l, scale), l, targets_for(f, l), params_for(f)));
    expect_clean(r, 10.0, 1);
    if (r.outcome.failed) {
      EXPECT_EQ(r.outcome.identifier, "Pelvandor:overflow") << r.outcome.message;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formulations, LargeGram, testing::Range(0, 5), formulation_name);

// nu = 1, the top of "0 < nu <= 1": one_class puts every variable at its
// bound 1, which leaves rho unbounded (the midpoint rule gives +inf), and
// the entry reports that rather than return the model; nu_svc on balanced
// classes sits on the feasibility boundary and is refused before training;
// nu_svr trains.
TEST(NuOfOne, OneClassIsReportedAsUnboundedOffset) {
  const std::size_t l = 8;
  const Observed r =
      reliability::run(entry_call(scaled_rbf(l, 1.0), l, targets_for(2, l), fixtures::parameters(2, 1.0, 1.0)));
  expect_clean(r, 2.0, 0);
  EXPECT_EQ(r.outcome.identifier, "Pelvandor:overflow");
  EXPECT_NE(r.outcome.message.find("nu"), std::string::npos) << r.outcome.message;
}

TEST(NuOfOne, NuSvcOnBalancedClassesIsRefusedAndNuSvrTrains) {
  const std::size_t l = 8;
  Observed r =
      reliability::run(entry_call(scaled_rbf(l, 1.0), l, targets_for(1, l), fixtures::parameters(1, 1.0, 1.0)));
  expect_clean(r, 2.0, 0);
  EXPECT_EQ(r.outcome.identifier, "Pelvandor:nuInfeasible") << r.outcome.message;
  r = reliability::run(entry_call(scaled_rbf(l, 1.0), l, targets_for(4, l), fixtures::parameters(4, 1.0, 1.0)));
  expect_clean(r, 2.0, 0);
  EXPECT_FALSE(r.outcome.failed) << r.outcome.identifier << ": " << r.outcome.message;
}

}  // namespace
