// The sigmoid fit of probability outputs: at its result the gradient of
// the cross-entropy vanishes (to the fit's 1e-5), and degenerate decision
// values (one class only, all values equal, one sample, separable
// classes) still give finite parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "training/probability.h"

using namespace pelvandor;

namespace {

// The gradient of the objective at (A, B), computed directly.
void gradient(const std::vector<double>& f, const std::vector<std::uint8_t>& positive, double A, double B,
              double& g1, double& g2) {
  double np = 0, nn = 0;
  for (std::uint8_t p : positive) (p ? np : nn) += 1;
  g1 = g2 = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double t = positive[i] ? (np + 1) / (np + 2) : 1 / (nn + 2);
    const double p = 1 / (1 + std::exp(f[i] * A + B));
    g1 += f[i] * (t - p);
    g2 += t - p;
  }
}

}  // namespace

TEST(SigmoidFit, TheGradientVanishesAtTheResult) {
  std::vector<double> f;
  std::vector<std::uint8_t> positive;
  for (int i = 0; i < 200; ++i) {
    const double v = std::sin(0.37 * i) * 2;
    f.push_back(v);
    positive.push_back(v + 0.8 * std::cos(1.3 * i) > 0 ? 1 : 0);  // noisy: not separable
  }
  const Sigmoid s = fit_sigmoid(f.data(), positive.data(), static_cast<std::int32_t>(f.size()));
  double g1, g2;
  gradient(f, positive, s.A, s.B, g1, g2);
  EXPECT_LT(std::fabs(g1), 1e-5);
  EXPECT_LT(std::fabs(g2), 1e-5);
  EXPECT_LT(s.A, 0);  // larger values, likelier positives
}

TEST(SigmoidFit, DegenerateValuesGiveFiniteParameters) {
  struct Case {
    const char* name;
    std::vector<double> f;
    std::vector<std::uint8_t> positive;
  };
  const Case cases[] = {
      {"one class", {1, 2, 3}, {1, 1, 1}},
      {"equal values", {0.5, 0.5, 0.5, 0.5}, {1, 0, 1, 0}},
      {"one sample", {1}, {0}},
      {"separable", {-3, -2, -1, 1, 2, 3}, {0, 0, 0, 1, 1, 1}},
      {"all zero", {0, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const Sigmoid s = fit_sigmoid(c.f.data(), c.positive.data(), static_cast<std::int32_t>(c.f.size()));
    EXPECT_TRUE(std::isfinite(s.A) && std::isfinite(s.B)) << c.name;
  }
}
