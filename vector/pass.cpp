/*
 * Scans a range of gradients for the best candidate of each group, optionally updating the
 * gradients in the same sweep, and adds scaled columns to a vector. The public functions switch on
 * vector_path() at each call, with the scalar loops as the default. A scan starts from
 * no_selection(), and merge_later() joins the results of neighbouring ranges, so a range may be
 * cut into pieces and joined from left to right. The scalar functions are also what the vector
 * scans use for their last few positions.
 */
#include "vector/pass.h"

#include <limits>

#include "vector/pass_paths.h"
#include "vector/vector_path.h"

namespace pelvandor {

// All four groups are filled even if the caller uses two. Because the scans compare with a strict
// greater-than, a candidate whose value is itself -infinity leaves the index at -1.
Selection no_selection() {
  Selection s;
  for (int k = 0; k < 4; ++k) {
    s.value[k] = -std::numeric_limits<double>::infinity();
    s.index[k] = -1;
  }
  return s;
}

// The ranges must be joined in ascending order of position: on a tie the entry already in `into`
// stays. With 2.0 at position 3 in `into` and 2.0 at position 9 in `later`, position 3 is kept.
void merge_later(Selection& into, const Selection& later, int groups) {
  for (int k = 0; k < groups; ++k)
    if (later.value[k] > into.value[k]) {
      into.value[k] = later.value[k];
      into.index[k] = later.index[k];
    }
}

namespace scalar_path {

namespace {

// One position's candidates, exactly as the sequential scans compare them.
template <int Groups>
inline void consider(Selection& s, double g, std::int8_t y, std::uint8_t status, std::int32_t t) {
  // A status that is neither bound passes both tests, so such a position competes in two groups,
  // once with -g and once with g.
  const bool not_upper = status != status_upper;
  const bool not_lower = status != status_lower;
  if (Groups == 4) {
    // For y = -1 and g = -0.5 away from both bounds, base is 2: group 2 is offered 0.5 and group 3
    // is offered -0.5.
    const int base = y == 1 ? 0 : 2;
    if (not_upper && -g > s.value[base]) {
      s.value[base] = -g;
      s.index[base] = t;
    }
    if (not_lower && g > s.value[base + 1]) {
      s.value[base + 1] = g;
      s.index[base + 1] = t;
    }
  } else if (y == 1) {
    if (not_upper && -g > s.value[0]) {
      s.value[0] = -g;
      s.index[0] = t;
    }
    if (not_lower && g > s.value[1]) {
      s.value[1] = g;
      s.index[1] = t;
    }
  } else {
    // For the other sign the two groups swap roles: g = 3 with y = -1, not at the lower bound, is
    // offered to group 0 as 3, which is -y g.
    if (not_upper && -g > s.value[1]) {
      s.value[1] = -g;
      s.index[1] = t;
    }
    if (not_lower && g > s.value[0]) {
      s.value[0] = g;
      s.index[0] = t;
    }
  }
}

template <int Groups>
Selection select_range(const double* grad, const std::int8_t* signs, const std::uint8_t* status, std::int32_t begin,
                       std::int32_t end) {
  Selection s = no_selection();
  for (std::int32_t t = begin; t < end; ++t) consider<Groups>(s, grad[t], signs[t], status[t], t);
  return s;
}

template <int Groups>
Selection update_range(double* grad, const float* col_i, const float* col_j, double delta_i, double delta_j,
                       const std::int8_t* signs, const std::uint8_t* status, std::int32_t begin, std::int32_t end) {
  Selection s = no_selection();
  for (std::int32_t t = begin; t < end; ++t) {
    // The parentheses matter: both products are summed first and then added to the gradient.
    // Another grouping would round differently from the vector paths.
    grad[t] += (col_i[t] * delta_i + col_j[t] * delta_j);
    // Must follow the update, since the choice is made on the new gradient.
    consider<Groups>(s, grad[t], signs[t], status[t], t);
  }
  return s;
}

}  // namespace

// Any value of groups other than 4 runs as two groups.
Selection select_candidates(int groups, const double* grad, const std::int8_t* signs, const std::uint8_t* status,
                            std::int32_t begin, std::int32_t end) {
  return groups == 4 ? select_range<4>(grad, signs, status, begin, end)
                     : select_range<2>(grad, signs, status, begin, end);
}

Selection update_and_select(int groups, double* grad, const float* col_i, const float* col_j, double delta_i,
                            double delta_j, const std::int8_t* signs, const std::uint8_t* status,
                            std::int32_t begin, std::int32_t end) {
  return groups == 4 ? update_range<4>(grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end)
                     : update_range<2>(grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end);
}

// The float element is converted to double before the product, because a is a double.
void add_scaled(double* out, const float* column, double a, std::int32_t begin, std::int32_t end) {
  for (std::int32_t t = begin; t < end; ++t) out[t] += a * column[t];
}

}  // namespace scalar_path

Selection select_candidates(int groups, const double* grad, const std::int8_t* signs, const std::uint8_t* status,
                            std::int32_t begin, std::int32_t end) {
  switch (vector_path()) {
#if PELVANDOR_X86
#if PELVANDOR_X86_64
    case VectorPath::avx2: return avx2_path::select_candidates(groups, grad, signs, status, begin, end);
#endif
    case VectorPath::sse2: return sse2_path::select_candidates(groups, grad, signs, status, begin, end);
#endif
    // Also covers builds in which the vector cases above are compiled out.
    default: return scalar_path::select_candidates(groups, grad, signs, status, begin, end);
  }
}

Selection update_and_select(int groups, double* grad, const float* col_i, const float* col_j, double delta_i,
                            double delta_j, const std::int8_t* signs, const std::uint8_t* status,
                            std::int32_t begin, std::int32_t end) {
  switch (vector_path()) {
#if PELVANDOR_X86
#if PELVANDOR_X86_64
    case VectorPath::avx2:
      return avx2_path::update_and_select(groups, grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end);
#endif
    case VectorPath::sse2:
      return sse2_path::update_and_select(groups, grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end);
#endif
    default:
      return scalar_path::update_and_select(groups, grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end);
  }
}

void add_scaled(double* out, const float* column, double a, std::int32_t begin, std::int32_t end) {
  switch (vector_path()) {
#if PELVANDOR_X86
#if PELVANDOR_X86_64
    case VectorPath::avx2: avx2_path::add_scaled(out, column, a, begin, end); return;
#endif
    case VectorPath::sse2: sse2_path::add_scaled(out, column, a, begin, end); return;
#endif
    default: scalar_path::add_scaled(out, column, a, begin, end); return;
  }
}

}  // namespace pelvandor
