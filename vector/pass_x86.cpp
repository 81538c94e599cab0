// The SSE2 and AVX2 paths of vector/pass.h. Each lane keeps its own
// largest value and the first position holding it (a strict greater-than,
// which is false for NaN, as in the sequential scan); the lanes are joined
// by the largest value and, on ties, the smallest position, which is the
// sequential scan's choice over the interleaved positions. The gradient of
// each position gets the very operations of the plain loop: the floats
// widened to double, two products, their sum, then the addition.
#include "vector/pass_paths.h"

#if PELVANDOR_X86

#include <cstring>
#include <limits>

namespace pelvandor {

namespace {

// Joins per-lane bests into a selection: the largest value, the smallest
// position on ties; lanes that never took a candidate hold position -1.
Selection join_lanes(const double* best, const double* index, int lanes, int groups) {
  // The arrays hold the lanes of group 0 first, then those of group 1, and so on: with four lanes,
  // lane 2 of group 1 is entry 6.
  Selection s = no_selection();
  for (int k = 0; k < groups; ++k)
    for (int lane = 0; lane < lanes; ++lane) {
      const double v = best[k * lanes + lane];
      const double at = index[k * lanes + lane];
      if (at < 0) continue;
      // Positions travel as doubles so that they can share masks with the values; a double holds
      // each 32-bit integer exactly.
      const std::int32_t position = static_cast<std::int32_t>(at);
      // Lanes interleave positions, so a later lane can hold an earlier position. With the value 5
      // at position 6 in lane 0 and at position 3 in lane 1, the tie rule replaces 6 by 3.
      if (s.index[k] < 0 || v > s.value[k] || (v == s.value[k] && position < s.index[k])) {
        s.value[k] = v;
        s.index[k] = position;
      }
    }
  return s;
}

// The selection of a vector scan that stopped at t: its lanes joined, then
// the positions t .. end - 1 the vectors did not cover, by the plain loop.
Selection finish_scan(const double* lanes_best, const double* lanes_index, int lanes, int groups, bool update,
                      double* grad, const float* col_i, const float* col_j, double delta_i, double delta_j,
                      const std::int8_t* signs, const std::uint8_t* status, std::int32_t t, std::int32_t end) {
  // The positions from t on come after all those the vectors covered, which is the order
  // merge_later needs. With `update` set, their gradients have not been touched yet, so each is
  // updated once. A range shorter than a vector leaves the lanes empty and is handled wholly by
  // the plain loop.
  Selection s = join_lanes(lanes_best, lanes_index, lanes, groups);
  if (t < end)
    merge_later(s,
                update ? scalar_path::update_and_select(groups, grad, col_i, col_j, delta_i, delta_j, signs, status, t,
                                                        end)
                       : scalar_path::select_candidates(groups, grad, signs, status, t, end),
                groups);
  return s;
}

// Read by the AVX2 path only, which 32-bit builds do not have.
[[maybe_unused]] std::int32_t four_bytes(const void* p) {
  // The copy reads exactly four bytes from any address, without the alignment or aliasing demands
  // of a pointer cast.
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// The two entry points of a path, over its scan<Groups, Update>.
#define PELVANDOR_SCAN_ENTRY_POINTS                                                                                 \
  Selection select_candidates(int groups, const double* grad, const std::int8_t* signs,                            \
                              const std::uint8_t* status, std::int32_t begin, std::int32_t end) {                   \
    double* g = const_cast<double*>(grad); /* not written without Update */                                         \
    return groups == 4 ? scan<4, false>(g, nullptr, nullptr, 0, 0, signs, status, begin, end)                       \
                       : scan<2, false>(g, nullptr, nullptr, 0, 0, signs, status, begin, end);                      \
  }                                                                                                                 \
  Selection update_and_select(int groups, double* grad, const float* col_i, const float* col_j, double delta_i,   \
                              double delta_j, const std::int8_t* signs, const std::uint8_t* status,                \
                              std::int32_t begin, std::int32_t end) {                                              \
    return groups == 4 ? scan<4, true>(grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end)             \
                       : scan<2, true>(grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end);            \
  }

// ---------------------------------------------------------------- SSE2

namespace sse2_path {

namespace {

// A bitwise choice between two registers; each lane of the mask must be all ones or all zeros.
inline __m128d select_bits(__m128d mask, __m128d if_set, __m128d if_clear) {
  return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
}

// Negating a true flag gives -1, all bits set; each flag is written twice because a double lane
// spans two 32-bit integers. The high lane comes first, as _mm_set_epi32 expects.
inline __m128d lane_mask(bool high, bool low) {
  return _mm_castsi128_pd(_mm_set_epi32(-static_cast<int>(high), -static_cast<int>(high), -static_cast<int>(low),
                                        -static_cast<int>(low)));
}

inline void track(__m128d& best, __m128d& index, __m128d value, __m128d mask, __m128d t) {
  // The mask is computed once, before best changes, so that value and position move together.
  const __m128d gt = _mm_and_pd(_mm_cmpgt_pd(value, best), mask);
  best = select_bits(gt, value, best);
  index = select_bits(gt, t, index);
}

// Loads exactly two floats; a four-float load could read past the end of the column.
inline __m128d widen2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

template <int Groups, bool Update>
Selection scan(double* grad, const float* col_i, const float* col_j, double delta_i, double delta_j,
               const std::int8_t* signs, const std::uint8_t* status, std::int32_t begin, std::int32_t end) {
  __m128d best[4], index[4];
  for (int k = 0; k < 4; ++k) {
    best[k] = _mm_set1_pd(-std::numeric_limits<double>::infinity());
    index[k] = _mm_set1_pd(-1.0);
  }
  // Only the sign bit is set in -0.0, so an exclusive or with it negates, as -g does in the plain
  // loop, and turns 0 into -0.
  const __m128d sign_bit = _mm_set1_pd(-0.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d di = _mm_set1_pd(delta_i), dj = _mm_set1_pd(delta_j);
  // Holds the positions under examination, t in lane 0 and t + 1 in lane 1; _mm_set_pd takes the
  // high lane first. From begin = 10 it runs through (10, 11), (12, 13) and so on, and must
  // advance together with t.
  __m128d tv = _mm_set_pd(begin + 1.0, begin + 0.0);
  std::int32_t t = begin;
  for (; t + 2 <= end; t += 2) {
    __m128d g = _mm_loadu_pd(grad + t);
    if (Update) {
      // The two products are added to each other before the gradient, as in the scalar loop, to
      // keep the same rounding.
      g = _mm_add_pd(g, _mm_add_pd(_mm_mul_pd(widen2(col_i + t), di), _mm_mul_pd(widen2(col_j + t), dj)));
      _mm_storeu_pd(grad + t, g);
    }
    const __m128d pos = lane_mask(signs[t + 1] == 1, signs[t] == 1);
    const __m128d not_upper = lane_mask(status[t + 1] != status_upper, status[t] != status_upper);
    const __m128d not_lower = lane_mask(status[t + 1] != status_lower, status[t] != status_lower);
    const __m128d ng = _mm_xor_pd(g, sign_bit);
    if (Groups == 4) {
      // The sign mask splits the positions: `and` keeps those with sign 1 and `andnot` the others,
      // so groups 0 and 2 share the value -g but never a position.
      track(best[0], index[0], ng, _mm_and_pd(pos, not_upper), tv);
      track(best[1], index[1], g, _mm_and_pd(pos, not_lower), tv);
      track(best[2], index[2], ng, _mm_andnot_pd(pos, not_upper), tv);
      track(best[3], index[3], g, _mm_andnot_pd(pos, not_lower), tv);
    } else {
      // Two groups choose value and bound test per lane by the sign: group 0 takes -g with
      // not_upper where the sign is 1, and g with not_lower elsewhere. Group 1 takes the opposite
      // pair.
      track(best[0], index[0], select_bits(pos, ng, g), select_bits(pos, not_upper, not_lower), tv);
      track(best[1], index[1], select_bits(pos, g, ng), select_bits(pos, not_lower, not_upper), tv);
    }
    tv = _mm_add_pd(tv, two);
  }
  double lanes_best[8], lanes_index[8];
  for (int k = 0; k < Groups; ++k) {
    _mm_storeu_pd(lanes_best + 2 * k, best[k]);
    _mm_storeu_pd(lanes_index + 2 * k, index[k]);
  }
  // Here t is the first position not covered: for begin = 10 and end = 15 the vectors did 10 to 13
  // and 14 remains.
  return finish_scan(lanes_best, lanes_index, 2, Groups, Update, grad, col_i, col_j, delta_i, delta_j, signs,
                     status, t, end);
}

}  // namespace

// Has to stand after scan and inside the path's namespace, because the expanded functions call
// scan by its plain name.
PELVANDOR_SCAN_ENTRY_POINTS

void add_scaled(double* out, const float* column, double a, std::int32_t begin, std::int32_t end) {
  const __m128d va = _mm_set1_pd(a);
  std::int32_t t = begin;
  // Stops while fewer than two positions remain, so nothing beyond end is read or written; the
  // loop below finishes with the same product and addition.
  for (; t + 2 <= end; t += 2)
    _mm_storeu_pd(out + t, _mm_add_pd(_mm_loadu_pd(out + t), _mm_mul_pd(va, widen2(column + t))));
  for (; t < end; ++t) out[t] += a * column[t];
}

}  // namespace sse2_path

// ---------------------------------------------------------------- AVX2

#if PELVANDOR_X86_64

namespace avx2_path {

namespace {

PELVANDOR_TARGET_AVX2 inline void track(__m256d& best, __m256d& index, __m256d value, __m256d mask, __m256d t) {
  // The ordered comparison is false when either side is NaN, so a NaN gradient never replaces a
  // lane's best.
  const __m256d gt = _mm256_and_pd(_mm256_cmp_pd(value, best, _CMP_GT_OQ), mask);
  best = _mm256_blendv_pd(best, value, gt);
  index = _mm256_blendv_pd(index, t, gt);
}

template <int Groups, bool Update>
PELVANDOR_TARGET_AVX2 Selection scan(double* grad, const float* col_i, const float* col_j, double delta_i,
                                     double delta_j, const std::int8_t* signs, const std::uint8_t* status,
                                     std::int32_t begin, std::int32_t end) {
  __m256d best[4], index[4];
  for (int k = 0; k < 4; ++k) {
    best[k] = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
    index[k] = _mm256_set1_pd(-1.0);
  }
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d four = _mm256_set1_pd(4.0);
  const __m256d di = _mm256_set1_pd(delta_i), dj = _mm256_set1_pd(delta_j);
  const __m256i one = _mm256_set1_epi64x(1), zero = _mm256_setzero_si256();
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  // Unlike the SSE2 set call, setr lists lane 0 first, so the lanes hold t to t + 3.
  __m256d tv = _mm256_setr_pd(begin + 0.0, begin + 1.0, begin + 2.0, begin + 3.0);
  std::int32_t t = begin;
  for (; t + 4 <= end; t += 4) {
    __m256d g = _mm256_loadu_pd(grad + t);
    if (Update) {
      const __m256d ci = _mm256_cvtps_pd(_mm_loadu_ps(col_i + t));
      const __m256d cj = _mm256_cvtps_pd(_mm_loadu_ps(col_j + t));
      g = _mm256_add_pd(g, _mm256_add_pd(_mm256_mul_pd(ci, di), _mm256_mul_pd(cj, dj)));
      _mm256_storeu_pd(grad + t, g);
    }
    // The bytes are widened to 64 bits so that each comparison yields a mask as wide as a double
    // lane.
    const __m256i y = _mm256_cvtepi8_epi64(_mm_cvtsi32_si128(four_bytes(signs + t)));
    const __m256i s = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four_bytes(status + t)));
    const __m256d pos = _mm256_castsi256_pd(_mm256_cmpeq_epi64(y, one));
    // The comparisons with one and zero stand for status_upper and status_lower; changing those
    // constants in pass.h means changing these two lines as well.
    const __m256d not_upper = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(s, one)), all);
    const __m256d not_lower = _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(s, zero)), all);
    const __m256d ng = _mm256_xor_pd(g, sign_bit);
    if (Groups == 4) {
      track(best[0], index[0], ng, _mm256_and_pd(pos, not_upper), tv);
      track(best[1], index[1], g, _mm256_and_pd(pos, not_lower), tv);
      track(best[2], index[2], ng, _mm256_andnot_pd(pos, not_upper), tv);
      track(best[3], index[3], g, _mm256_andnot_pd(pos, not_lower), tv);
    } else {
      // The blend takes its second argument where the mask is set, the reverse of the argument
      // order of select_bits.
      track(best[0], index[0], _mm256_blendv_pd(g, ng, pos), _mm256_blendv_pd(not_lower, not_upper, pos), tv);
      track(best[1], index[1], _mm256_blendv_pd(ng, g, pos), _mm256_blendv_pd(not_upper, not_lower, pos), tv);
    }
    tv = _mm256_add_pd(tv, four);
  }
  double lanes_best[16], lanes_index[16];
  for (int k = 0; k < Groups; ++k) {
    _mm256_storeu_pd(lanes_best + 4 * k, best[k]);
    _mm256_storeu_pd(lanes_index + 4 * k, index[k]);
  }
  // Up to three positions are left: for begin = 10 and end = 17 the vectors cover 10 to 13, and 14
  // to 16 go to the plain loop.
  return finish_scan(lanes_best, lanes_index, 4, Groups, Update, grad, col_i, col_j, delta_i, delta_j, signs,
                     status, t, end);
}

}  // namespace

PELVANDOR_SCAN_ENTRY_POINTS

PELVANDOR_TARGET_AVX2 void add_scaled(double* out, const float* column, double a, std::int32_t begin,
                                      std::int32_t end) {
  const __m256d va = _mm256_set1_pd(a);
  std::int32_t t = begin;
  // Works on four positions at a time and leaves at most three for the loop below.
  for (; t + 4 <= end; t += 4)
    _mm256_storeu_pd(out + t,
                     _mm256_add_pd(_mm256_loadu_pd(out + t), _mm256_mul_pd(va, _mm256_cvtps_pd(_mm_loadu_ps(column + t)))));
  for (; t < end; ++t) out[t] += a * column[t];
}

}  // namespace avx2_path

#endif

}  // namespace pelvandor

#endif
