// Solver: sequential minimal optimisation of
//   min 1/2 a'Qa + p'a  s.t.  sum y_t a_t fixed,  0 <= a_t <= C_t,
// with first-order (maximal violating pair) selection and shrinking of the
// active set. The problem's state lives in a Workspace, Q is read through a
// Q-matrix view, and a Policy (solver/policy.h) supplies what differs
// between the formulations: the pair choice, the shrinking thresholds and
// rho.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "kernel/kernel.h"
#include "solver/policy.h"
#include "solver/workspace.h"
#include "vector/pass.h"

namespace pelvandor {

class Solver {
 public:
  explicit Solver(const Policy& policy = plain_policy) : rules(&policy) {}
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Solves the problem of l variables from the feasible start in `alpha`
  // and writes the solution back into `alpha` in the caller's order; fills
  // summary's rho, obj, bound_pos and bound_neg (and r under the nu
  // policy). The passes are bounded by pass_limit(); on reaching it the
  // solver stops, finishes as usual and writes one warning line to
  // standard error. The state is loaded into `ws` (the problem's
  // workspace, whose view arrays `view` may read) and released from it at
  // the end; the view arrays stay.
  void optimize(Workspace& ws, std::int32_t l, Kernel& view, const double* linear, const std::int8_t* y,
                double* alpha_io, double Cp, double Cn, double eps, SolveSummary& summary,
                std::int32_t shrinking);
  // The same on a workspace of the solver's own, for a view that holds its
  // arrays itself.
  void optimize(std::int32_t l, Kernel& view, const double* linear, const std::int8_t* y,
                double* alpha_io, double Cp, double Cn, double eps, SolveSummary& summary,
                std::int32_t shrinking) {
    optimize(own_state, l, view, linear, y, alpha_io, Cp, Cn, eps, summary, shrinking);
  }

  // Largest number of pair steps of one optimize call: the value set by
  // set_pass_limit, or max(10,000,000, 100 l) when none was set.
  std::int64_t pass_limit(std::int32_t l) const;
  void set_pass_limit(std::int64_t limit) { pass_limit_override = limit; }
  // Where the solver prints and counts, and whom it asks at every shrinking
  // check whether to stop ("Pelvandor:interrupted"); must outlive optimize.
  void set_context(const RunContext& c) { context = &c; }

  // The single operations of optimize, on a state loaded into `ws` with Q
  // read through `view` (both outlive their use). attach forgets what
  // the solver knew of any earlier state; a caller that changes the state
  // afterwards calls attach again.
  void attach(Workspace& ws, Kernel& view);
  // The pair to step: 0 and i, j set, or 1 when the active set is optimal.
  std::int32_t choose_pair(std::int32_t& i, std::int32_t& j);
  // Takes bound variables whose gradient says they will stay at their
  // bound out of the active set and, once the violation has fallen to ten
  // times the tolerance, rebuilds the gradient and brings back, once per
  // problem, every variable whose score reaches the thresholds.
  void shrink();
  double compute_rho(SolveSummary& summary) { return rules->compute_rho(*state, summary); }

 private:
  // The candidates of the active set as it is now. A pair step computes
  // them while it updates the gradient; anything else that changes the
  // active set, a status or a gradient calls forget_candidates().
  const Selection& candidates();
  void forget_candidates() { candidates_ready = false; }
  // The loops of a pass, shared out to the team of the run context.
  Selection scan_active(const float* col_i, const float* col_j, double delta_i, double delta_j);
  void add_column(double* out, const float* column, double a, std::int32_t begin, std::int32_t end);
  Team* team() const { return context->team; }

  void pair_step(std::int32_t i, std::int32_t j);
  void swap_variables(std::int32_t a, std::int32_t b);
  void rebuild_gradient();

  const Policy* rules;
  Workspace own_state;  // the state of optimize's problem when no workspace is given
  Workspace* state = nullptr;
  Kernel* q_view = nullptr;
  Selection current{};
  bool candidates_ready = false;
  std::int64_t pass_limit_override = 0;
  const RunContext* context = &plain_context();
};

}  // namespace pelvandor
