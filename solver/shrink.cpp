// Solver::shrink: takes bound variables whose gradient says they will stay
// at their bound out of the active set, and once the violation has fallen
// to ten times the tolerance rebuilds the gradient and brings back, once per
// optimize call, every variable whose score reaches the thresholds.
#include "solver/solver.h"

namespace pelvandor {

void Solver::shrink() {
  std::int32_t i, j;
  if (choose_pair(i, j) != 0) return;
  const double T_up = signs[i] * grad[i];    // -m_up
  const double T_low = -signs[j] * grad[j];  // -m_low

  for (std::int32_t t = 0; t < active_count;) {
    bool stays;
    if (status[t] == AT_LOWER)
      stays = signs[t] == 1 ? -grad[t] >= T_low : -grad[t] >= T_up;
    else if (status[t] == AT_UPPER)
      stays = signs[t] == 1 ? grad[t] >= T_up : grad[t] >= T_low;
    else
      stays = true;
    if (stays) {
      ++t;
    } else {
      --active_count;
      swap_variables(t, active_count);
    }
  }

  if (unshrunk) return;
  if (-(T_up + T_low) > 10 * tolerance) return;

  unshrunk = true;
  rebuild_gradient();
  for (std::int32_t t = variable_count - 1; t >= active_count;) {
    bool back;
    if (status[t] == AT_LOWER)
      back = signs[t] == 1 ? !(-grad[t] < T_low) : !(-grad[t] < T_up);
    else if (status[t] == AT_UPPER)
      back = signs[t] == 1 ? !(grad[t] < T_up) : !(grad[t] < T_low);
    else
      back = false;
    if (back) {
      swap_variables(t, active_count);
      ++active_count;
    } else {
      --t;
    }
  }
}

}  // namespace pelvandor
