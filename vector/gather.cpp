/*
 * Copies chosen entries of a kernel column into a float array, optionally flipping signs, with a
 * plain loop and, on x86-64, an AVX2 version. The public overloads ask vector_path() on each call
 * and forward to one of the two. The AVX2 functions handle whole groups of eight and leave the
 * remaining places to the plain loop, so both must agree bit for bit.
 */
#include "vector/gather.h"

#include <cstring>

#include "vector/vector_path.h"
#include "vector/x86.h"

namespace pelvandor {

namespace scalar_path {

namespace {

// One body serves double and float columns. The index j is absolute in places, signs and out
// alike, so separate calls can fill disjoint ranges of one output. When signs is null, sign is
// ignored as well: passing -1 then negates nothing.
template <class Element>
void gather(const Element* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
            std::int32_t begin, std::int32_t end) {
  if (signs) {
    for (std::int32_t j = begin; j < end; ++j)
      out[j] = static_cast<float>(sign * signs[j] * static_cast<double>(column[places[j]]));
  } else {
    for (std::int32_t j = begin; j < end; ++j) out[j] = static_cast<float>(static_cast<double>(column[places[j]]));
  }
}

}  // namespace

void gather_column(const double* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end) {
  gather(column, places, signs, sign, out, begin, end);
}

void gather_column(const float* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end) {
  gather(column, places, signs, sign, out, begin, end);
}

}  // namespace scalar_path

#if PELVANDOR_X86_64

// AVX2: eight places at a time, gathered, rounded to float, and their sign
// bits flipped where sign * signs[j] is -1 (negation commutes with the
// rounding, so this is the plain loop's value).
namespace avx2_path {

namespace {

// Expects signs of +1 or -1 and reads eight of them from signs + j, so the caller must have j + 8
// within the range.
PELVANDOR_TARGET_AVX2 inline __m256 flip_where_negative(__m256 v, const std::int8_t* signs, int sign, std::int32_t j) {
  if (!signs) return v;
  std::int64_t eight;
  std::memcpy(&eight, signs + j, sizeof eight);
  const __m256i s = _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(eight));
  // A lane needs flipping when sign and signs[j] differ. For sign = 1 that is where s < 0; for
  // sign = -1 it is where s > 0, so -1 with -1 leaves the value alone.
  const __m256i negative = sign > 0 ? _mm256_cmpgt_epi32(_mm256_setzero_si256(), s)
                                    : _mm256_cmpgt_epi32(s, _mm256_setzero_si256());
  // A true comparison is all ones; shifted left by 31 it keeps just the top bit, the float's sign
  // bit, and a false one stays 0. The xor therefore negates or leaves each lane without rounding.
  return _mm256_xor_ps(v, _mm256_castsi256_ps(_mm256_slli_epi32(negative, 31)));
}

PELVANDOR_TARGET_AVX2 void gather_doubles(const double* column, const std::int32_t* places, const std::int8_t* signs,
                                          int sign, float* out, std::int32_t begin, std::int32_t end) {
  std::int32_t j = begin;
  // Only full groups of eight enter the loop. For begin = 0 and end = 19 it runs at j = 0 and 8
  // and stops with j = 16, leaving 16 to 18 for the plain loop.
  for (; j + 8 <= end; j += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + j));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + j + 4));
    // The masked form, with every lane on: the plain one leaves GCC to
    // warn of an undefined source register.
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m128 a = _mm256_cvtpd_ps(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), column, lo, all, 8));
    const __m128 b = _mm256_cvtpd_ps(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), column, hi, all, 8));
    // Four doubles narrow to four floats, so two gathers make one output vector: a holds places j
    // to j + 3 in the low half, b the next four in the high half.
    const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
    _mm256_storeu_ps(out + j, flip_where_negative(v, signs, sign, j));
  }
  scalar_path::gather_column(column, places, signs, sign, out, j, end);
}

// Float entries need no narrowing, so one gather fills all eight lanes. The plain loop's trip
// through double is exact for them and gives the same bits.
PELVANDOR_TARGET_AVX2 void gather_floats(const float* column, const std::int32_t* places, const std::int8_t* signs,
                                         int sign, float* out, std::int32_t begin, std::int32_t end) {
  std::int32_t j = begin;
  for (; j + 8 <= end; j += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + j));
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256 v = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), column, at, all, 4);
    _mm256_storeu_ps(out + j, flip_where_negative(v, signs, sign, j));
  }
  // Starts from the j the loop reached, which is begin itself when the range is shorter than
  // eight.
  scalar_path::gather_column(column, places, signs, sign, out, j, end);
}

}  // namespace

}  // namespace avx2_path

#endif

void gather_column(const double* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end) {
#if PELVANDOR_X86_64
  if (vector_path() == VectorPath::avx2) return avx2_path::gather_doubles(column, places, signs, sign, out, begin, end);
#endif
  scalar_path::gather_column(column, places, signs, sign, out, begin, end);
}

void gather_column(const float* column, const std::int32_t* places, const std::int8_t* signs, int sign, float* out,
                   std::int32_t begin, std::int32_t end) {
#if PELVANDOR_X86_64
  if (vector_path() == VectorPath::avx2) return avx2_path::gather_floats(column, places, signs, sign, out, begin, end);
#endif
  scalar_path::gather_column(column, places, signs, sign, out, begin, end);
}

}  // namespace pelvandor
