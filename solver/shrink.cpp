// Solver::shrink, for every policy: the policy gives the thresholds of the
// four kinds of bound variable (lower or upper bound, sign +1 or -1), this
// routine removes and brings back against them.
#include "solver/solver.h"

namespace pelvandor {

namespace {

double larger(double a, double b) { return a > b ? a : b; }

// The threshold of a variable at its lower (upper) bound: its score is -g
// (g) and it stays while the score reaches the threshold.
double threshold_of(const ShrinkThresholds& th, std::uint8_t status, std::int8_t sign) {
  if (status == AT_LOWER) return sign == 1 ? th.lower_pos : th.lower_neg;
  return sign == 1 ? th.upper_pos : th.upper_neg;
}

}  // namespace

void Solver::shrink() {
  Workspace& ws = *state;
  const ShrinkThresholds th = rules->thresholds(candidates(), ws);
  if (!th.shrinks) return;
  const double* grad = ws.grad();
  const std::uint8_t* status = ws.status();
  const std::int8_t* signs = ws.signs();

  std::int32_t active = ws.active();
  for (std::int32_t t = 0; t < active;) {
    bool stays;
    if (status[t] == AT_LOWER)
      stays = -grad[t] >= threshold_of(th, AT_LOWER, signs[t]);
    else if (status[t] == AT_UPPER)
      stays = grad[t] >= threshold_of(th, AT_UPPER, signs[t]);
    else
      stays = true;
    if (stays) {
      ++t;
    } else {
      --active;
      swap_variables(t, active);
    }
  }
  ws.set_active(active);

  if (ws.expanded()) return;
  // The larger violation of the two sign classes' thresholds (the same
  // figure twice under the plain policy).
  const double gap = larger(-(th.lower_pos + th.upper_pos), -(th.lower_neg + th.upper_neg));
  if (gap > 10 * ws.tolerance()) return;

  ws.set_expanded(true);
  rebuild_gradient();
  for (std::int32_t t = ws.variables() - 1; t >= active;) {
    bool back;
    if (status[t] == AT_LOWER)
      back = !(-grad[t] < threshold_of(th, AT_LOWER, signs[t]));
    else if (status[t] == AT_UPPER)
      back = !(grad[t] < threshold_of(th, AT_UPPER, signs[t]));
    else
      back = false;
    if (back) {
      swap_variables(t, active);
      ++active;
    } else {
      --t;
    }
  }
  ws.set_active(active);
}

}  // namespace pelvandor
