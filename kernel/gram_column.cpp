/*
 * Copies entries of one Gram matrix column, picked by sample place and signed, into a float array,
 * using whichever element type the host's matrix has.
 */
#include "kernel/gram_column.h"

#include "vector/gather.h"

namespace pelvandor {

void fill_gram_column(const GramMatrix& gram, std::int32_t column_place, const std::int32_t* places,
                      const std::int8_t* signs, int sign, float* out, std::int32_t start, std::int32_t end) {
  // Widened before multiplying, so the product is not formed in 32 bits.
  const std::size_t offset = static_cast<std::size_t>(column_place) * gram.leading;
  if (gram.element == gram_single)
    gather_column(static_cast<const float*>(gram.data) + offset, places, signs, sign, out, start, end);
  else
    gather_column(static_cast<const double*>(gram.data) + offset, places, signs, sign, out, start, end);
}

}  // namespace pelvandor
