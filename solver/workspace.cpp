/*
 * Loads, sizes, permutes and frees the per-variable arrays that a solve works on. Loading derives
 * statuses and starting gradients from the caller's copied input; swaps then reorder positions
 * until release empties the state. Sizing walks the same array list as release, so a new state
 * array must join that list to be counted and freed.
 */
#include "solver/workspace.h"

#include <utility>

#include "common/records.h"

namespace pelvandor {

void Workspace::allocate_view(std::int32_t formulation, std::int32_t samples, bool norms) {
  view.allocate(view_kind_of(formulation), samples, norms);
}

void Workspace::load(std::int32_t l, const double* linear, const std::int8_t* y, const double* alpha, double Cp,
                     double Cn, double eps) {
  release();
  const std::size_t n = static_cast<std::size_t>(l);
  linear_ = Array<double>::copy_of(linear, n, "solver linear term");
  signs_ = Array<std::int8_t>::copy_of(y, n, "solver sign array");
  alpha_ = Array<double>::copy_of(alpha, n, "solver variables");
  c_pos_ = Cp;
  c_neg_ = Cn;
  eps_ = eps;
  status_ = Array<std::uint8_t>(n, "solver status array");
  // Needs the signs, variables and both bounds set above. The upper test comes first, so a
  // variable of 0 whose bound is 0 becomes AT_UPPER.
  for (std::int32_t t = 0; t < l; ++t) refresh_status(t);
  order_ = Array<std::int32_t>(n, "solver order array");
  for (std::int32_t t = 0; t < l; ++t) order_[t] = t;
  grad_ = Array<double>(n, "solver gradient");
  grad_bar_ = Array<double>(n, "solver bound gradient");
  for (std::int32_t t = 0; t < l; ++t) {
    grad_[t] = linear_[t];
    grad_bar_[t] = 0;
  }
  // Set last: if an allocation above throws, both counts still read 0 from release().
  variable_count = l;
  active_count = l;
  unshrunk = false;
}

void Workspace::release() noexcept {
  each_state_array(*this, [](auto& array) { array.reset(); });
  variable_count = 0;
  active_count = 0;
}

double Workspace::bytes(double variables, double block_overhead) {
  // The negated test also sends NaN to 0.
  if (!(variables > 0)) return 0;
  // One block of `variables` entries for each array load() allocates; the
  // element types are read off an empty state.
  const Workspace empty;
  double total = 0;
  each_state_array(empty, [&](const auto& array) {
    // sizeof does not evaluate data(), so the empty arrays are never read. The entries total 38
    // bytes a variable: 1000 variables with 16 bytes of overhead give 38000 + 7 * 16 = 38112.
    total += variables * static_cast<double>(sizeof(*array.data())) + block_overhead;
  });
  return total;
}

double Workspace::variables_of(std::int32_t formulation, double samples) {
  return formulation == epsilon_svr || formulation == nu_svr ? 2 * samples : samples;
}

double Workspace::problem_bytes(std::int32_t formulation, double samples, double block_overhead) {
  return bytes(variables_of(formulation, samples), block_overhead) +
         ViewArrays::bytes(view_kind_of(formulation), samples, block_overhead);
}

void Workspace::swap(std::int32_t a, std::int32_t b) {
  std::swap(signs_[a], signs_[b]);
  std::swap(grad_[a], grad_[b]);
  std::swap(status_[a], status_[b]);
  std::swap(alpha_[a], alpha_[b]);
  std::swap(linear_[a], linear_[b]);
  // Keeps each variable's original index with it, so the solver can write results back in the
  // caller's order.
  std::swap(order_[a], order_[b]);
  std::swap(grad_bar_[a], grad_bar_[b]);
}

}  // namespace pelvandor
