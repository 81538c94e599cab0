// Four doubles side by side in an AVX2 register (x86-64 builds only), with
// the operations of vector/lanes_sse2.h; every function is compiled for
// AVX2 alone, and runs only where the processor has it.
#pragma once

#include "vector/x86.h"

#if PELVANDOR_X86_64

#include <cstdint>

namespace pelvandor {
namespace avx2_lanes {

constexpr int width = 4;
// One bit a lane, 2^4 - 1: what lanes_of() gives when a mask holds in all four.
constexpr int all_lanes = 15;

struct D {
  __m256d v;
};
// One int32 a lane.
struct I {
  // Four int32 fill the 128 bits, so zero_lanes() has no idle upper lanes to mask off.
  __m128i v;
};

#define PELVANDOR_AVX2_INLINE PELVANDOR_TARGET_AVX2 PELVANDOR_ALWAYS_INLINE

PELVANDOR_AVX2_INLINE D set(double a) { return {_mm256_set1_pd(a)}; }
// The unaligned forms: p needs no 32-byte alignment, but all four doubles must be there.
PELVANDOR_AVX2_INLINE D load(const double* p) { return {_mm256_loadu_pd(p)}; }
PELVANDOR_AVX2_INLINE void store(double* p, D a) { _mm256_storeu_pd(p, a.v); }

PELVANDOR_AVX2_INLINE D operator+(D a, D b) { return {_mm256_add_pd(a.v, b.v)}; }
PELVANDOR_AVX2_INLINE D operator-(D a, D b) { return {_mm256_sub_pd(a.v, b.v)}; }
PELVANDOR_AVX2_INLINE D operator*(D a, D b) { return {_mm256_mul_pd(a.v, b.v)}; }
PELVANDOR_AVX2_INLINE D operator/(D a, D b) { return {_mm256_div_pd(a.v, b.v)}; }
// Flips the sign bit instead of subtracting from zero, so 0.0 becomes -0.0.
PELVANDOR_AVX2_INLINE D operator-(D a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
PELVANDOR_AVX2_INLINE D sqrt(D a) { return {_mm256_sqrt_pd(a.v)}; }

// Ordered, non-signalling comparisons (false for NaN), as C++'s operators.
PELVANDOR_AVX2_INLINE D lt(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
PELVANDOR_AVX2_INLINE D le(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
PELVANDOR_AVX2_INLINE D gt(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
PELVANDOR_AVX2_INLINE D ge(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
PELVANDOR_AVX2_INLINE D eq(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
PELVANDOR_AVX2_INLINE D unordered(D a, D b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_UNORD_Q)}; }
PELVANDOR_AVX2_INLINE D operator&(D a, D b) { return {_mm256_and_pd(a.v, b.v)}; }
PELVANDOR_AVX2_INLINE D operator|(D a, D b) { return {_mm256_or_pd(a.v, b.v)}; }
PELVANDOR_AVX2_INLINE D operator^(D a, D b) { return {_mm256_xor_pd(a.v, b.v)}; }
// The blend takes b first and looks only at the top bit of each mask lane, so pass masks whose
// lanes are all ones or all zeros, as the comparisons make them.
PELVANDOR_AVX2_INLINE D select(D mask, D a, D b) { return {_mm256_blendv_pd(b.v, a.v, mask.v)}; }
PELVANDOR_AVX2_INLINE int lanes_of(D mask) { return _mm256_movemask_pd(mask.v); }

PELVANDOR_AVX2_INLINE D magnitude(D a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
PELVANDOR_AVX2_INLINE D sign_of(D a) { return {_mm256_and_pd(_mm256_set1_pd(-0.0), a.v)}; }

// A NaN or a value outside int32 gives INT_MIN in its lane.
PELVANDOR_AVX2_INLINE I truncate(D a) { return {_mm256_cvttpd_epi32(a.v)}; }
PELVANDOR_AVX2_INLINE D to_double(I k) { return {_mm256_cvtepi32_pd(k.v)}; }
// With shift_right() this splits a negative k correctly too: for k = -3, k & 31 is 29 and k >> 5
// is -1, and -1 * 32 + 29 = -3.
PELVANDOR_AVX2_INLINE I operator&(I a, int c) { return {_mm_and_si128(a.v, _mm_set1_epi32(c))}; }
PELVANDOR_AVX2_INLINE I shift_right(I a, int c) { return {_mm_srai_epi32(a.v, c)}; }
PELVANDOR_AVX2_INLINE int zero_lanes(I a) {
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, _mm_setzero_si128())));
}

PELVANDOR_AVX2_INLINE I operator-(I a, int c) { return {_mm_sub_epi32(a.v, _mm_set1_epi32(c))}; }
PELVANDOR_AVX2_INLINE I bits_above(D a, int shift) {
  const __m256i shifted = _mm256_srli_epi64(_mm256_castpd_si256(a.v), shift);
  // The low halves of the four shifted lanes sit at int32 positions 0, 2, 4 and 6. The permute
  // crosses the 128-bit halves to bring them together at the bottom, and the cast drops the
  // repeated upper copy. With shift 52, a lane of 1.0 gives 1023.
  return {_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(shifted, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)))};
}
PELVANDOR_AVX2_INLINE D with_bits(std::uint64_t b) { return {_mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b)))}; }

PELVANDOR_AVX2_INLINE D gather(const std::uint64_t* table, int stride, int column, I j) {
  // Counted in table elements, which the scale of 8 below turns into bytes: j = 3, stride 2,
  // column 1 gives element 7, byte 56. The arithmetic is int32 and must not overflow.
  const __m128i index = _mm_add_epi32(_mm_mullo_epi32(j.v, _mm_set1_epi32(stride)), _mm_set1_epi32(column));
  // The masked form: the plain one reads an undefined register, which
  // gcc 12 warns about.
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return {_mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(table), index, all, 8)};
}

PELVANDOR_AVX2_INLINE D scale_exponent(D y, I m) {
  // Widening with the sign lets a negative m lower the exponent: m = -1 shifts to
  // 0xFFF0000000000000, which added to the bits of 1.0, 0x3FF0000000000000, wraps to
  // 0x3FE0000000000000, or 0.5.
  const __m256i shifted = _mm256_slli_epi64(_mm256_cvtepi32_epi64(m.v), 52);
  return {_mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(y.v), shifted))};
}

#undef PELVANDOR_AVX2_INLINE

}  // namespace avx2_lanes
}  // namespace pelvandor

#endif
