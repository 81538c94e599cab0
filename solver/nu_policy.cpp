// The nu policy: the sums of each sign's variables stay fixed, so a pair is
// always of one sign, each sign class shrinks against its own maxima, and
// rho and r come from the two classes' scores.
#include "solver/nu_policy.h"

#include <limits>

namespace pelvandor {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
double larger(double a, double b) { return a > b ? a : b; }

// The candidates' four groups: the maxima of -g and g over the +1
// variables not at their upper, respectively lower, bound, then the same
// over the -1 variables.
std::int32_t nu_choose_pair(const Selection& s, const Workspace& ws, std::int32_t& i, std::int32_t& j) {
  const double P = s.value[0] + s.value[1];
  const double N = s.value[2] + s.value[3];
  if (larger(P, N) < ws.tolerance()) return 1;
  const std::int32_t pick_i = P > N ? s.index[0] : s.index[2];
  const std::int32_t pick_j = P > N ? s.index[1] : s.index[3];
  // A class with an empty group has violation -inf (or NaN against +inf);
  // it offers no pair.
  if (pick_i < 0 || pick_j < 0) return 1;
  i = pick_i;
  j = pick_j;
  return 0;
}

// Each class against its own maxima, also when the set is optimal: a class
// sitting at zero (maximum -inf) leaves.
ShrinkThresholds nu_thresholds(const Selection& s, const Workspace&) {
  return ShrinkThresholds{true, -s.value[1], -s.value[3], -s.value[0], -s.value[2]};
}

double nu_compute_rho(const Workspace& ws, SolveSummary& summary) {
  const std::int8_t* signs = ws.signs();
  const double* grad = ws.grad();
  const std::uint8_t* status = ws.status();
  double ub[2] = {infinity, infinity};
  double lb[2] = {-infinity, -infinity};
  double sum[2] = {0, 0};
  std::int32_t n[2] = {0, 0};
  for (std::int32_t t = 0; t < ws.active(); ++t) {
    const int c = signs[t] == 1 ? 0 : 1;
    const double g = grad[t];
    if (status[t] == AT_LOWER) {
      if (!(g > ub[c])) ub[c] = g;
    } else if (status[t] == AT_UPPER) {
      if (!(g < lb[c])) lb[c] = g;
    } else {
      sum[c] += g;
      ++n[c];
    }
  }
  double r_c[2];
  for (int c = 0; c < 2; ++c) r_c[c] = n[c] > 0 ? sum[c] / n[c] : (ub[c] + lb[c]) * 0.5;
  summary.r = (r_c[0] + r_c[1]) * 0.5;
  return (r_c[0] - r_c[1]) * 0.5;
}

}  // namespace

const Policy nu_policy{4, nu_choose_pair, nu_thresholds, nu_compute_rho};

}  // namespace pelvandor
