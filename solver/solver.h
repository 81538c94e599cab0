// Solver: sequential minimal optimisation of
//   min 1/2 a'Qa + p'a  s.t.  sum y_t a_t fixed,  0 <= a_t <= C_t,
// with first-order (maximal violating pair) selection and shrinking of the
// active set. Q is read through a Q-matrix view. Solver_NU derives from it
// and replaces the three virtual operations.
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "common/records.h"
#include "kernel/kernel.h"
#include "vector/pass.h"

namespace pelvandor {

enum AlphaStatus : std::uint8_t { AT_LOWER = 0, AT_UPPER = 1, INTERIOR = 2 };

class Solver {
 public:
  Solver() = default;
  virtual ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Solves the problem of l variables from the feasible start in `alpha`
  // and writes the solution back into `alpha` in the caller's order; fills
  // summary's rho, obj, bound_pos and bound_neg. The passes are bounded by
  // pass_limit(); on reaching it the solver stops, finishes as usual and
  // writes one warning line to standard error.
  void optimize(std::int32_t l, Kernel& view, const double* linear, const std::int8_t* y,
                double* alpha_io, double Cp, double Cn, double eps, SolveSummary& summary,
                std::int32_t shrinking);

  // Largest number of pair steps of one optimize call: the value set by
  // set_pass_limit, or max(10,000,000, 100 l) when none was set.
  std::int64_t pass_limit(std::int32_t l) const;
  void set_pass_limit(std::int64_t limit) { pass_limit_override = limit; }
  // Where the solver prints and counts, and whom it asks at every shrinking
  // check whether to stop ("Pelvandor:interrupted"); must outlive optimize.
  void set_context(const RunContext& c) { context = &c; }

 protected:
  virtual std::int32_t choose_pair(std::int32_t& i, std::int32_t& j);
  virtual double compute_rho();
  virtual void shrink();
  // How many groups of candidates the pair choice keeps (vector/pass.h).
  virtual int selection_groups() const { return 2; }

  // The candidates of the active set as it is now. A pair step computes
  // them while it updates the gradient; anything else that changes the
  // active set, a status or a gradient calls forget_candidates().
  const Selection& candidates();
  void forget_candidates() { candidates_ready = false; }
  // The loops of a pass, shared out to the team of the run context.
  Selection scan_active(const float* col_i, const float* col_j, double delta_i, double delta_j);
  void add_column(double* out, const float* column, double a, std::int32_t begin, std::int32_t end);
  Team* team() const { return context->team; }

  double bound_of(std::int32_t t) const { return signs[t] > 0 ? c_pos : c_neg; }
  void refresh_status(std::int32_t t) {
    if (alpha[t] >= bound_of(t))
      status[t] = AT_UPPER;
    else if (alpha[t] <= 0)
      status[t] = AT_LOWER;
    else
      status[t] = INTERIOR;
  }
  void swap_variables(std::int32_t a, std::int32_t b);
  void rebuild_gradient();

  std::int32_t active_count = 0;
  Array<std::int8_t> signs;
  Array<double> grad;
  Array<std::uint8_t> status;  // AlphaStatus values
  Array<double> alpha;
  Kernel* q_view = nullptr;
  double tolerance = 0;
  double c_pos = 0;
  double c_neg = 0;
  Array<double> linear_term;
  Array<std::int32_t> active_order;
  Array<double> grad_bar;
  std::int32_t variable_count = 0;
  bool unshrunk = false;
  Selection current{};
  bool candidates_ready = false;

 private:
  void pair_step(std::int32_t i, std::int32_t j);
  void release_arrays() noexcept;

  std::int64_t pass_limit_override = 0;

 protected:
  const RunContext* context = &plain_context();
};

}  // namespace pelvandor
