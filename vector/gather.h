// The gather of a kernel column from the host's Gram matrix, on the vector
// path of vector_path(): out[j] = (float)(sign * signs[j] * column[places[j]])
// for j in [begin, end), every sign +1 when `signs` is null. Every path
// gives the plain loop's bits: a value is widened to double, its sign
// flipped or kept (exact), and rounded to float once.
#pragma once

#include <cstdint>

namespace pelvandor {

void gather_column(const double* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end);
void gather_column(const float* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end);

namespace scalar_path {
void gather_column(const double* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end);
void gather_column(const float* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end);
}  // namespace scalar_path

}  // namespace pelvandor
