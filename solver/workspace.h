// Workspace: one problem's memory while it is solved. It owns every
// per-variable array of the problem: the solver's state (signs, variables,
// statuses, linear term, gradient, bound gradient, and where each
// position's variable came from, with the bounds, the tolerance, the active
// count and whether the one-time expansion of the active set has run), and
// the Q view's arrays with its cache's bookkeeping (a ViewArrays record,
// kernel/view_arrays.h), which the view borrows. Only the cached columns
// are the cache's. The same type sizes all of these for the memory plan,
// from the expressions that allocate them.
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "kernel/view_arrays.h"

namespace pelvandor {

enum AlphaStatus : std::uint8_t { AT_LOWER = 0, AT_UPPER = 1, INTERIOR = 2 };

class Workspace {
 public:
  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The arrays of the Q view of a formulation's problem over `samples`
  // samples, with the squared norms when `norms`
  // (Kernel::keeps_squared_norms), for the view to be built on
  // view_arrays(); the view must be gone before they are allocated again
  // or the workspace ends. Throws "Pelvandor:outOfMemory" or
  // "Pelvandor:tooLarge"; whatever view arrays it held before are released
  // first.
  void allocate_view(std::int32_t formulation, std::int32_t samples, bool norms);
  ViewArrays& view_arrays() { return view; }
  const ViewArrays& view_arrays() const { return view; }

  // A state of l variables: copies of linear, y and alpha, each status from
  // its variable, positions in the caller's order and all active, gradient
  // equal to the linear term and bound gradient zero (the solver adds the
  // columns of the start). Throws "Pelvandor:outOfMemory"; whatever state
  // it held before is released first. The view arrays stay as they are.
  void load(std::int32_t l, const double* linear, const std::int8_t* y, const double* alpha, double Cp, double Cn,
            double eps);
  // Releases the state (not the view arrays, which a view may still read).
  void release() noexcept;

  // What the state's arrays of a problem of `variables` variables take,
  // when the allocator adds `block_overhead` bytes to every block.
  static double bytes(double variables, double block_overhead);
  // The variables of a formulation over n samples: two a sample for the
  // regressions, one otherwise.
  static double variables_of(std::int32_t formulation, double samples);
  // Every per-variable array a problem of the formulation over `samples`
  // samples holds while it is solved: the state's, as load allocates it,
  // and the view arrays', as allocate_view allocates them over a Gram
  // matrix or feature rows (ViewArrays::bytes; not the cached columns).
  static double problem_bytes(std::int32_t formulation, double samples, double block_overhead);

  std::int32_t variables() const { return variable_count; }
  std::int32_t active() const { return active_count; }
  void set_active(std::int32_t count) { active_count = count; }
  bool expanded() const { return unshrunk; }
  void set_expanded(bool done) { unshrunk = done; }
  double tolerance() const { return eps_; }
  double c_pos() const { return c_pos_; }
  double c_neg() const { return c_neg_; }

  double bound_of(std::int32_t t) const { return signs_[t] > 0 ? c_pos_ : c_neg_; }
  void refresh_status(std::int32_t t) {
    if (alpha_[t] >= bound_of(t))
      status_[t] = AT_UPPER;
    else if (alpha_[t] <= 0)
      status_[t] = AT_LOWER;
    else
      status_[t] = INTERIOR;
  }
  // Exchanges every array's entries at positions a and b (the Q view is
  // the caller's to exchange).
  void swap(std::int32_t a, std::int32_t b);

  // The arrays, by position. The solver writes gradients, variables and
  // statuses in place; a caller that writes one keeps the others consistent
  // (a status refreshed after its variable changed).
  double* grad() { return grad_.data(); }
  const double* grad() const { return grad_.data(); }
  double* grad_bar() { return grad_bar_.data(); }
  const double* grad_bar() const { return grad_bar_.data(); }
  double* alpha() { return alpha_.data(); }
  const double* alpha() const { return alpha_.data(); }
  std::uint8_t* status() { return status_.data(); }
  const std::uint8_t* status() const { return status_.data(); }
  const std::int8_t* signs() const { return signs_.data(); }
  const double* linear() const { return linear_.data(); }
  // The caller's index of the variable now at each position.
  const std::int32_t* order() const { return order_.data(); }

 private:
  std::int32_t variable_count = 0;
  std::int32_t active_count = 0;
  bool unshrunk = false;
  double c_pos_ = 0;
  double c_neg_ = 0;
  double eps_ = 0;
  Array<double> linear_;
  Array<std::int8_t> signs_;
  Array<double> alpha_;
  Array<std::uint8_t> status_;
  Array<std::int32_t> order_;
  Array<double> grad_;
  Array<double> grad_bar_;
  ViewArrays view;

  // Calls visit(array) for every array of the state, in the order load
  // allocates them (one entry a variable each): the list that release and
  // bytes walk, so that what the plan counts is what load holds.
  template <class Record, class Visit>
  static void each_state_array(Record& record, Visit&& visit) {
    visit(record.linear_);
    visit(record.signs_);
    visit(record.alpha_);
    visit(record.status_);
    visit(record.order_);
    visit(record.grad_);
    visit(record.grad_bar_);
  }
};

}  // namespace pelvandor
