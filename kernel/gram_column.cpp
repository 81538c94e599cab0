#include "kernel/gram_column.h"

namespace pelvandor {

namespace {

template <class Element>
void gather(const Element* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
            std::int32_t start, std::int32_t end) {
  if (signs) {
    for (std::int32_t j = start; j < end; ++j)
      out[j] = static_cast<float>(sign * signs[j] * static_cast<double>(column[places[j]]));
  } else {
    for (std::int32_t j = start; j < end; ++j) out[j] = static_cast<float>(static_cast<double>(column[places[j]]));
  }
}

}  // namespace

void fill_gram_column(const GramMatrix& gram, std::int32_t column_place, const std::int32_t* places,
                      const std::int8_t* signs, int sign, float* out, std::int32_t start, std::int32_t end) {
  const std::size_t offset = static_cast<std::size_t>(column_place) * gram.leading;
  if (gram.element == gram_single)
    gather(static_cast<const float*>(gram.data) + offset, places, signs, sign, out, start, end);
  else
    gather(static_cast<const double*>(gram.data) + offset, places, signs, sign, out, start, end);
}

}  // namespace pelvandor
