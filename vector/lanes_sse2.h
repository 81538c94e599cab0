// Two doubles side by side in an SSE2 register, with what the batched math
// (vector/batched_math_lanes.h) does to them: IEEE arithmetic lane by
// lane, comparison masks and selects, and the integer steps of an
// exponent (truncation to int32, table lookups, adding to the exponent
// bits).
#pragma once

#include "vector/x86.h"

#if PELVANDOR_X86

#include <cstdint>
#include <cstring>

namespace pelvandor {
namespace sse2_lanes {

constexpr int width = 2;
constexpr int all_lanes = 3;

struct D {
  __m128d v;
};
// One int32 a lane, in the low half of the register.
struct I {
  __m128i v;
};

PELVANDOR_ALWAYS_INLINE D set(double a) { return {_mm_set1_pd(a)}; }
PELVANDOR_ALWAYS_INLINE D load(const double* p) { return {_mm_loadu_pd(p)}; }
PELVANDOR_ALWAYS_INLINE void store(double* p, D a) { _mm_storeu_pd(p, a.v); }

PELVANDOR_ALWAYS_INLINE D operator+(D a, D b) { return {_mm_add_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator-(D a, D b) { return {_mm_sub_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator*(D a, D b) { return {_mm_mul_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator/(D a, D b) { return {_mm_div_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator-(D a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
PELVANDOR_ALWAYS_INLINE D sqrt(D a) { return {_mm_sqrt_pd(a.v)}; }

// Masks: all bits of a lane set where the comparison holds (never for NaN,
// except unordered()).
PELVANDOR_ALWAYS_INLINE D lt(D a, D b) { return {_mm_cmplt_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D le(D a, D b) { return {_mm_cmple_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D gt(D a, D b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D ge(D a, D b) { return {_mm_cmpge_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D eq(D a, D b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D unordered(D a, D b) { return {_mm_cmpunord_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator&(D a, D b) { return {_mm_and_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator|(D a, D b) { return {_mm_or_pd(a.v, b.v)}; }
PELVANDOR_ALWAYS_INLINE D operator^(D a, D b) { return {_mm_xor_pd(a.v, b.v)}; }
// mask ? a : b, lane by lane.
PELVANDOR_ALWAYS_INLINE D select(D mask, D a, D b) { return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))}; }
// Bit `lane` set where the mask is.
PELVANDOR_ALWAYS_INLINE int lanes_of(D mask) { return _mm_movemask_pd(mask.v); }

PELVANDOR_ALWAYS_INLINE D magnitude(D a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
PELVANDOR_ALWAYS_INLINE D sign_of(D a) { return {_mm_and_pd(_mm_set1_pd(-0.0), a.v)}; }

// Truncation toward zero, as static_cast<int> (the value fits).
PELVANDOR_ALWAYS_INLINE I truncate(D a) { return {_mm_cvttpd_epi32(a.v)}; }
PELVANDOR_ALWAYS_INLINE D to_double(I k) { return {_mm_cvtepi32_pd(k.v)}; }
PELVANDOR_ALWAYS_INLINE I operator&(I a, int c) { return {_mm_and_si128(a.v, _mm_set1_epi32(c))}; }
// Arithmetic shift: k >> 5 is floor(k / 32).
PELVANDOR_ALWAYS_INLINE I shift_right(I a, int c) { return {_mm_srai_epi32(a.v, c)}; }
// Bit `lane` set where the int is 0.
PELVANDOR_ALWAYS_INLINE int zero_lanes(I a) {
  return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, _mm_setzero_si128()))) & all_lanes;
}

PELVANDOR_ALWAYS_INLINE I operator-(I a, int c) { return {_mm_sub_epi32(a.v, _mm_set1_epi32(c))}; }
// The low 32 bits of each lane's bits shifted right by `shift`.
PELVANDOR_ALWAYS_INLINE I bits_above(D a, int shift) {
  return {_mm_shuffle_epi32(_mm_srli_epi64(_mm_castpd_si128(a.v), shift), _MM_SHUFFLE(3, 3, 2, 0))};
}
PELVANDOR_ALWAYS_INLINE D with_bits(std::uint64_t b) {
  double a;
  std::memcpy(&a, &b, sizeof a);
  return set(a);
}

// Lane by lane, the double whose bits are table[j * stride + column].
PELVANDOR_ALWAYS_INLINE D gather(const std::uint64_t* table, int stride, int column, I j) {
  const int j0 = _mm_cvtsi128_si32(j.v);
  const int j1 = _mm_cvtsi128_si32(_mm_srli_si128(j.v, 4));
  double a0, a1;
  std::memcpy(&a0, table + j0 * stride + column, sizeof a0);
  std::memcpy(&a1, table + j1 * stride + column, sizeof a1);
  return {_mm_set_pd(a1, a0)};
}

// y times 2^m by adding m to the exponent bits: exact for a positive
// normal y whose product stays normal.
PELVANDOR_ALWAYS_INLINE D scale_exponent(D y, I m) {
  const __m128i wide = _mm_unpacklo_epi32(m.v, _mm_srai_epi32(m.v, 31));
  return {_mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(y.v), _mm_slli_epi64(wide, 52)))};
}

}  // namespace sse2_lanes
}  // namespace pelvandor

#endif
