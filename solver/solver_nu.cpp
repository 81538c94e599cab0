/*
 * Solves problems whose +1 and -1 variables form two separate classes: the pair choice, the
 * shrinking and rho each treat the classes apart. The pair choice and the shrinking both start
 * from the four maxima of the current candidates, while rho is read from the gradients and
 * statuses of the active positions.
 */
#include "solver/solver_nu.h"

#include <limits>

#include "common/numeric_guard.h"

namespace pelvandor {

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
double larger(double a, double b) { return a > b ? a : b; }
}  // namespace

void Solver_NU::optimize(std::int32_t l, Kernel& view, const double* linear, const std::int8_t* y,
                         double* alpha_io, double Cp, double Cn, double eps, SolveSummary& summary_io,
                         std::int32_t shrinking) {
  // Set before the solve starts, because compute_rho takes no argument and writes r through this
  // pointer.
  summary = &summary_io;
  Solver::optimize(l, view, linear, y, alpha_io, Cp, Cn, eps, summary_io, shrinking);
}

// The four maxima: of -g and g over the +1 variables not at their upper,
// respectively lower, bound, then the same over the -1 variables.
Solver_NU::Maxima Solver_NU::gather_maxima() {
  const Selection& s = candidates();
  return Maxima{s.value[0], s.value[1], s.value[2], s.value[3], s.index[0], s.index[1], s.index[2], s.index[3]};
}

std::int32_t Solver_NU::choose_pair(std::int32_t& i, std::int32_t& j) {
  const Maxima m = gather_maxima();
  const double P = m.m1 + m.m2;
  const double N = m.m3 + m.m4;
  if (larger(P, N) < tolerance) return 1;
  // Both picks come from one class, so that class's sum can stay fixed. A tie goes to the -1
  // class: P = N = 0.3 takes i_neg and j_neg.
  const std::int32_t pick_i = P > N ? m.i_pos : m.i_neg;
  const std::int32_t pick_j = P > N ? m.j_pos : m.j_neg;
  // A class with an empty group has violation -inf (or NaN against +inf);
  // it offers no pair.
  if (pick_i < 0 || pick_j < 0) return 1;
  i = pick_i;
  j = pick_j;
  return 0;
}

void Solver_NU::shrink() {
  const Maxima m = gather_maxima();
  // A bound variable stays while it and its class's best partner still give a violation of at
  // least zero. With m2 = 0.4, T1 is -0.4: a +1 variable at its lower bound stays with gradient
  // 0.1 and leaves with 0.9.
  const double T1 = -m.m2;
  const double T2 = -m.m1;
  const double T3 = -m.m4;
  const double T4 = -m.m3;

  for (std::int32_t t = 0; t < active_count;) {
    bool stays;
    if (status[t] == AT_LOWER)
      stays = signs[t] == 1 ? -grad[t] >= T1 : -grad[t] >= T3;
    else if (status[t] == AT_UPPER)
      stays = signs[t] == 1 ? grad[t] >= T2 : grad[t] >= T4;
    else
      stays = true;
    if (stays) {
      ++t;
    } else {
      --active_count;
      // The variable swapped in from the end is untested, so t does not advance.
      swap_variables(t, active_count);
    }
  }

  if (unshrunk) return;
  // The negated sums are the violations P and N again; a tolerance of 0.001 lets the expansion run
  // once both are at most 0.01.
  if (larger(-(T1 + T2), -(T3 + T4)) > 10 * tolerance) return;

  unshrunk = true;
  // Must precede the loop below, whose tests read gradients of positions outside the active set.
  rebuild_gradient();
  for (std::int32_t t = variable_count - 1; t >= active_count;) {
    bool back;
    if (status[t] == AT_LOWER)
      back = signs[t] == 1 ? !(-grad[t] < T1) : !(-grad[t] < T3);
    else if (status[t] == AT_UPPER)
      back = signs[t] == 1 ? !(grad[t] < T2) : !(grad[t] < T4);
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

double Solver_NU::compute_rho() {
  double ub[2] = {infinity, infinity};
  double lb[2] = {-infinity, -infinity};
  double sum[2] = {0, 0};
  std::int32_t n[2] = {0, 0};
  for (std::int32_t t = 0; t < active_count; ++t) {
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
  // Interior gradients are averaged; without any, the midpoint of the bounds serves. Class values
  // 0.6 and 0.2 give r = 0.4 and rho = 0.2.
  for (int c = 0; c < 2; ++c) r_c[c] = n[c] > 0 ? sum[c] / n[c] : (ub[c] + lb[c]) * 0.5;
  summary->r = (r_c[0] + r_c[1]) * 0.5;
  return (r_c[0] - r_c[1]) * 0.5;
}

}  // namespace pelvandor
