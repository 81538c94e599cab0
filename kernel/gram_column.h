// Reading the host's Gram matrix in place, by sample place. A value is
// always read as a double (a single-precision element widens exactly), so
// a single-precision matrix gives the very bits of the same call with its
// double-precision copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records.h"

namespace pelvandor {

inline double gram_value(const GramMatrix& gram, std::size_t row, std::size_t col) {
  const std::size_t e = col * gram.leading + row;
  if (gram.element == gram_single) return static_cast<const float*>(gram.data)[e];
  return static_cast<const double*>(gram.data)[e];
}

// Entries start .. end - 1 of a column of Q, from column `column_place` of
// the Gram matrix: out[j] = (float)(sign * signs[j] * K(places[j],
// column_place)), with every sign +1 when `signs` is null.
void fill_gram_column(const GramMatrix& gram, std::int32_t column_place, const std::int32_t* places,
                      const std::int8_t* signs, int sign, float* out, std::int32_t start, std::int32_t end);

}  // namespace pelvandor
