// The plain policy: one equality constraint, the maximal violating pair over
// all variables, rho from the interior variables (or the bounds' midpoint).
#include "solver/policy.h"

#include <limits>

#include "solver/nu_policy.h"

namespace pelvandor {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

std::int32_t plain_choose_pair(const Selection& s, const Workspace& ws, std::int32_t& i, std::int32_t& j) {
  const double m_up = s.value[0];
  const double m_low = s.value[1];
  // An empty group leaves its maximum at -inf, which makes the sum -inf or,
  // against +inf, NaN; both mean there is no pair to step.
  if (m_up + m_low < ws.tolerance() || s.index[0] < 0 || s.index[1] < 0) return 1;
  i = s.index[0];
  j = s.index[1];
  return 0;
}

// The thresholds are the chosen pair's scores: -m_up for the variables that
// could move up, -m_low for those that could move down. An optimal set
// shrinks nothing.
ShrinkThresholds plain_thresholds(const Selection& s, const Workspace& ws) {
  std::int32_t i, j;
  if (plain_choose_pair(s, ws, i, j) != 0) return ShrinkThresholds{false, 0, 0, 0, 0};
  const double T_up = ws.signs()[i] * ws.grad()[i];    // -m_up
  const double T_low = -ws.signs()[j] * ws.grad()[j];  // -m_low
  return ShrinkThresholds{true, T_low, T_up, T_up, T_low};
}

double plain_compute_rho(const Workspace& ws, SolveSummary&) {
  const std::int8_t* signs = ws.signs();
  const double* grad = ws.grad();
  const std::uint8_t* status = ws.status();
  double ub = infinity;
  double lb = -infinity;
  double sum = 0;
  std::int32_t n = 0;
  for (std::int32_t t = 0; t < ws.active(); ++t) {
    const double v = signs[t] * grad[t];
    const bool feeds_ub = (status[t] == AT_LOWER && signs[t] > 0) || (status[t] == AT_UPPER && signs[t] < 0);
    const bool feeds_lb = (status[t] == AT_LOWER && signs[t] < 0) || (status[t] == AT_UPPER && signs[t] > 0);
    if (feeds_ub) {
      if (!(v > ub)) ub = v;
    } else if (feeds_lb) {
      if (!(v < lb)) lb = v;
    } else {
      sum += v;
      ++n;
    }
  }
  if (n > 0) return sum / n;
  return (ub + lb) * 0.5;
}

}  // namespace

const Policy plain_policy{2, plain_choose_pair, plain_thresholds, plain_compute_rho};

const Policy& policy_for(std::int32_t formulation) {
  return formulation == nu_svc || formulation == nu_svr ? nu_policy : plain_policy;
}

}  // namespace pelvandor
