// The solver's loops over its variables, in one home, each on the vector
// path of vector_path(): the gradient update fused with the choice of the
// next pair, the choice alone, and the scaled additions of a column. Every
// path returns the bits of the plain loop: each element is updated with the
// same operations in the same order, and a choice is the sequential scan's
// (the largest value, the first position holding it on ties, NaN never
// chosen).
#pragma once

#include <cstdint>

namespace pelvandor {

// The best candidates of the positions [begin, end) in each group: the
// largest value and the first position holding it, or -infinity and -1
// when the group has no candidate. With g the gradient, y the sign and s
// the status of a position, the groups are
//   0: y = +1, s not at the upper bound, value -g
//   1: y = +1, s not at the lower bound, value  g
//   2: y = -1, s not at the upper bound, value -g
//   3: y = -1, s not at the lower bound, value  g
// (the nu solver's four maxima). With two groups, group 0 joins groups 0
// and 3 and group 1 joins groups 1 and 2 (the standard solver's maxima of
// -y g and y g).
struct Selection {
  double value[4];
  std::int32_t index[4];
};

// The empty selection: every group -infinity and -1.
Selection no_selection();

// Joins the selection of later positions into `into`.
void merge_later(Selection& into, const Selection& later, int groups);

// Status codes as the solver keeps them.
constexpr std::uint8_t status_lower = 0;
constexpr std::uint8_t status_upper = 1;

// The selection over [begin, end) in `groups` (2 or 4) groups.
Selection select_candidates(int groups, const double* grad, const std::int8_t* signs, const std::uint8_t* status,
                            std::int32_t begin, std::int32_t end);

// grad[t] += (col_i[t] * delta_i + col_j[t] * delta_j) for t in [begin,
// end), and the selection of the updated gradients.
Selection update_and_select(int groups, double* grad, const float* col_i, const float* col_j, double delta_i,
                            double delta_j, const std::int8_t* signs, const std::uint8_t* status,
                            std::int32_t begin, std::int32_t end);

// out[t] += a * column[t] for t in [begin, end).
void add_scaled(double* out, const float* column, double a, std::int32_t begin, std::int32_t end);

}  // namespace pelvandor
