/*
 * Computes dot products of one or two weight lists with a range of samples stored in panels of
 * eight. The public overloads pass their arguments to a dispatcher, which asks vector_path() on
 * each call and runs the AVX2, SSE2 or scalar loop. Whichever runs, it walks the panels
 * overlapping [begin, end), sums all eight lanes of a panel in local accumulators and writes out
 * only the lanes inside the range. The output is therefore overwritten, not added to, and a panel
 * cut by the range is still read whole. The paths differ in how many panels they sum together, not
 * in the order of one lane's additions.
 */
#include "vector/panel_dots.h"

#include <cstddef>

#include "vector/vector_path.h"
#include "vector/x86.h"

namespace pelvandor {

namespace {

// Elements in one panel, and so the stride from panel b to b + 1. Both factors are widened before
// the product, so it is not formed in 32 bits. With dims = 5 a panel has 40 elements and panel 3
// starts at element 120.
inline std::size_t panel_size(std::int32_t dims) {
  return static_cast<std::size_t>(dims) * static_cast<std::size_t>(panel_lanes);
}

// Copies the lanes of panel b that lie in [begin, end) from `lanes` (all
// panel_lanes sums of the panel) to out, which starts at sample `begin`.
inline void store_lanes(const double* lanes, std::int32_t b, std::int32_t begin, std::int32_t end, double* out) {
  // With begin = 5 and end = 18, panel 0 holds samples 0 to 7 and its lanes 5 to 7 go to out[0] to
  // out[2]; panel 2 holds 16 to 23 and its lanes 0 and 1 go to out[11] and out[12].
  const std::int32_t first = b * panel_lanes;
  for (std::int32_t lane = 0; lane < panel_lanes; ++lane) {
    const std::int32_t p = first + lane;
    // The test keeps writes inside the end - begin entries of out; lanes outside the range were
    // summed but are dropped here.
    if (p >= begin && p < end) out[p - begin] = lanes[lane];
  }
}

// True when all eight samples of panel b are wanted, so that its sums can be stored straight into
// out. For begin = 5 and end = 18 only panel 1 passes, since 8 >= 5 and 16 <= 18; the right edge
// is exclusive on both sides, hence <=.
inline bool whole_panel(std::int32_t b, std::int32_t begin, std::int32_t end) {
  return b * panel_lanes >= begin && (b + 1) * panel_lanes <= end;
}

}  // namespace

namespace scalar_path {

template <class Element>
void panel_dots(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out) {
  // Without this return an empty range such as begin = end = 5 would still enter the loop, because
  // panel 0 starts below 5, and would read a panel for nothing.
  if (end <= begin) return;
  const std::size_t size = panel_size(dims);
  // The division rounds down to the panel holding begin, and the loop stops at the first panel
  // that starts at or after end. For begin = 5 and end = 18 it visits panels 0, 1 and 2, as panel
  // 3 would start at 24.
  for (std::int32_t b = begin / panel_lanes; b * panel_lanes < end; ++b) {
    const Element* panel = panels + static_cast<std::size_t>(b) * size;
    // The sums start afresh for each panel, so with count = 0 the range in out is filled with
    // zeros.
    double sum[panel_lanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::int32_t k = 0; k < count; ++k) {
      // The eight lane values of a feature are adjacent, so feature f starts f * 8 elements into
      // the panel. With dims = 5, feature 3 of panel 2 starts at element 80 + 24 = 104.
      const Element* v = panel + static_cast<std::size_t>(features[k]) * panel_lanes;
      const double a = x[k];
      for (std::int32_t lane = 0; lane < panel_lanes; ++lane) sum[lane] += a * static_cast<double>(v[lane]);
    }
    store_lanes(sum, b, begin, end, out);
  }
}

// Same walk as panel_dots, but each element is fetched and widened once and then used for both
// weight lists. The two sets of sums never mix, so each output equals what panel_dots gives for x
// or y alone.
template <class Element>
void panel_dots2(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y) {
  if (end <= begin) return;
  const std::size_t size = panel_size(dims);
  for (std::int32_t b = begin / panel_lanes; b * panel_lanes < end; ++b) {
    const Element* panel = panels + static_cast<std::size_t>(b) * size;
    double sx[panel_lanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    double sy[panel_lanes] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::int32_t k = 0; k < count; ++k) {
      const Element* v = panel + static_cast<std::size_t>(features[k]) * panel_lanes;
      const double a = x[k], c = y[k];
      for (std::int32_t lane = 0; lane < panel_lanes; ++lane) {
        const double e = static_cast<double>(v[lane]);
        sx[lane] += a * e;
        sy[lane] += c * e;
      }
    }
    store_lanes(sx, b, begin, end, out_x);
    store_lanes(sy, b, begin, end, out_y);
  }
}

// The header only declares these templates and their bodies are here, so other translation units
// link against these instantiations. A further element type needs its own pair, for panel_dots and
// panel_dots2.
template void panel_dots<float>(const float*, std::int32_t, const std::int32_t*, const double*, std::int32_t,
                                std::int32_t, std::int32_t, double*);
template void panel_dots<double>(const double*, std::int32_t, const std::int32_t*, const double*, std::int32_t,
                                 std::int32_t, std::int32_t, double*);
template void panel_dots2<float>(const float*, std::int32_t, const std::int32_t*, const double*, const double*,
                                 std::int32_t, std::int32_t, std::int32_t, double*, double*);
template void panel_dots2<double>(const double*, std::int32_t, const std::int32_t*, const double*, const double*,
                                  std::int32_t, std::int32_t, std::int32_t, double*, double*);
template void panel_dots<std::uint8_t>(const std::uint8_t*, std::int32_t, const std::int32_t*, const double*,
                                       std::int32_t, std::int32_t, std::int32_t, double*);
template void panel_dots2<std::uint8_t>(const std::uint8_t*, std::int32_t, const std::int32_t*, const double*,
                                        const double*, std::int32_t, std::int32_t, std::int32_t, double*, double*);

}  // namespace scalar_path

#if PELVANDOR_X86

// SSE2: one panel at a time, its eight lanes in four registers of two
// doubles; the multiply and the add stay two instructions.
namespace sse2_path {

namespace {

// Eight doubles in lane order: q0 holds lanes 0 and 1, q3 holds lanes 6 and 7. It serves both for
// the running sums and for one feature's widened elements.
struct Lanes8 {
  __m128d q0, q1, q2, q3;
};

// The conversion widens only the lower two floats of a register, so movehl first brings the upper
// two down. From v[0] to v[3] in lo, the plain conversion gives lanes 0 and 1 and the moved one
// lanes 2 and 3.
inline Lanes8 load8(const float* v) {
  const __m128 lo = _mm_loadu_ps(v), hi = _mm_loadu_ps(v + 4);
  return {_mm_cvtps_pd(lo), _mm_cvtps_pd(_mm_movehl_ps(lo, lo)), _mm_cvtps_pd(hi), _mm_cvtps_pd(_mm_movehl_ps(hi, hi))};
}

// Eight bytes, zero-extended to 32 bits and converted exactly.
inline Lanes8 load8(const std::uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  // Loads exactly eight bytes, one feature's lanes. A full 16-byte load could run past the end of
  // the last panel.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
  // Interleaving with zero widens the bytes as unsigned values: 200 stays 200, where a sign
  // extension would make it -56.
  const __m128i words = _mm_unpacklo_epi8(bytes, zero);
  const __m128i lo = _mm_unpacklo_epi16(words, zero), hi = _mm_unpackhi_epi16(words, zero);
  // The integer conversion also takes only the lower two values; the shuffle 0x0e moves elements 2
  // and 3 into those places.
  return {_mm_cvtepi32_pd(lo), _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0x0e)), _mm_cvtepi32_pd(hi),
          _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0x0e))};
}

// Nothing to widen here. The unaligned loads mean the panels need no 16-byte alignment.
inline Lanes8 load8(const double* v) {
  return {_mm_loadu_pd(v), _mm_loadu_pd(v + 2), _mm_loadu_pd(v + 4), _mm_loadu_pd(v + 6)};
}

// Adds one product to each lane's own sum. Calling it once per k in ascending order is what gives
// every lane the scalar loop's sequence of additions, so the loop over k must not be split into
// partial sums.
inline void accumulate(Lanes8& s, __m128d a, const Lanes8& e) {
  s.q0 = _mm_add_pd(s.q0, _mm_mul_pd(a, e.q0));
  s.q1 = _mm_add_pd(s.q1, _mm_mul_pd(a, e.q1));
  s.q2 = _mm_add_pd(s.q2, _mm_mul_pd(a, e.q2));
  s.q3 = _mm_add_pd(s.q3, _mm_mul_pd(a, e.q3));
}

// Writes eight doubles unconditionally, so the target needs room for a full panel. The callers
// point it at out only when whole_panel holds, and otherwise at a local array.
inline void store8(const Lanes8& s, double* lanes) {
  _mm_storeu_pd(lanes, s.q0);
  _mm_storeu_pd(lanes + 2, s.q1);
  _mm_storeu_pd(lanes + 4, s.q2);
  _mm_storeu_pd(lanes + 6, s.q3);
}

inline Lanes8 zero8() { return {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()}; }

// The overload of load8 is picked by Element, so one body serves float, double and byte panels;
// all of them accumulate in double.
template <class Element>
void dots(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
          std::int32_t count, std::int32_t begin, std::int32_t end, double* out) {
  if (end <= begin) return;
  const std::size_t size = panel_size(dims);
  for (std::int32_t b = begin / panel_lanes; b * panel_lanes < end; ++b) {
    const Element* panel = panels + static_cast<std::size_t>(b) * size;
    Lanes8 s = zero8();
    for (std::int32_t k = 0; k < count; ++k)
      accumulate(s, _mm_set1_pd(x[k]), load8(panel + static_cast<std::size_t>(features[k]) * panel_lanes));
    if (whole_panel(b, begin, end)) {
      // The offset turns a sample number into a place in out: with begin = 5, panel 1 starts at
      // sample 8 and so at out + 3.
      store8(s, out + (b * panel_lanes - begin));
    } else {
      // A panel cut by begin or end goes through a local array, because storing all eight sums
      // directly would write outside the caller's range.
      double lanes[panel_lanes];
      store8(s, lanes);
      store_lanes(lanes, b, begin, end, out);
    }
  }
}

template <class Element>
void dots2(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
           const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
           double* out_y) {
  if (end <= begin) return;
  const std::size_t size = panel_size(dims);
  for (std::int32_t b = begin / panel_lanes; b * panel_lanes < end; ++b) {
    const Element* panel = panels + static_cast<std::size_t>(b) * size;
    Lanes8 sx = zero8(), sy = zero8();
    for (std::int32_t k = 0; k < count; ++k) {
      const Lanes8 e = load8(panel + static_cast<std::size_t>(features[k]) * panel_lanes);
      accumulate(sx, _mm_set1_pd(x[k]), e);
      accumulate(sy, _mm_set1_pd(y[k]), e);
    }
    // One buffer serves both outputs, so the x sums must be copied out before the y sums overwrite
    // it. Full panels take this route too, and store_lanes then copies all eight lanes.
    double lanes[panel_lanes];
    store8(sx, lanes);
    store_lanes(lanes, b, begin, end, out_x);
    store8(sy, lanes);
    store_lanes(lanes, b, begin, end, out_y);
  }
}

}  // namespace

}  // namespace sse2_path

#endif

#if PELVANDOR_X86_64

// AVX2: four panels (32 samples) at a time for one sample, two panels for
// two, so that enough independent sums are in flight to hide the adds'
// latency; lanes of four doubles; no fused multiply-add.
namespace avx2_path {

namespace {

// The overloads of load_panel deliver one feature's eight elements as doubles, lanes 0 to 3 in lo
// and lanes 4 to 7 in hi. The code below relies on that order when it pairs sums for store_panel.
PELVANDOR_TARGET_AVX2 inline void load_panel(const float* v, __m256d& lo, __m256d& hi) {
  lo = _mm256_cvtps_pd(_mm_loadu_ps(v));
  hi = _mm256_cvtps_pd(_mm_loadu_ps(v + 4));
}

PELVANDOR_TARGET_AVX2 inline void load_panel(const std::uint8_t* v, __m256d& lo, __m256d& hi) {
  // Reads just eight bytes and zero-extends them to eight 32-bit integers, so byte values above
  // 127 stay positive.
  const __m256i words = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
  // The cast yields the lower four integers and the extract with index 1 the upper four, each
  // converted to four doubles.
  lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(words));
  hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(words, 1));
}

PELVANDOR_TARGET_AVX2 inline void load_panel(const double* v, __m256d& lo, __m256d& hi) {
  lo = _mm256_loadu_pd(v);
  hi = _mm256_loadu_pd(v + 4);
}

// The product is rounded before the addition rounds again, as on the other paths. A fused form
// would round once and could change the last bits of a sum.
PELVANDOR_TARGET_AVX2 inline __m256d term(__m256d sum, __m256d a, __m256d e) {
  return _mm256_add_pd(sum, _mm256_mul_pd(a, e));
}

// Writes panel b's eight sums (lo, hi) to out for the samples in range.
PELVANDOR_TARGET_AVX2 inline void store_panel(__m256d lo, __m256d hi, std::int32_t b, std::int32_t begin,
                                              std::int32_t end, double* out) {
  if (whole_panel(b, begin, end)) {
    double* at = out + (b * panel_lanes - begin);
    _mm256_storeu_pd(at, lo);
    _mm256_storeu_pd(at + 4, hi);
    return;
  }
  // For a cut panel the sums take a detour through a local array, and store_lanes picks the lanes
  // in range.
  double lanes[panel_lanes];
  _mm256_storeu_pd(lanes, lo);
  _mm256_storeu_pd(lanes + 4, hi);
  store_lanes(lanes, b, begin, end, out);
}

template <class Element>
PELVANDOR_TARGET_AVX2 void dots(const Element* panels, std::int32_t dims, const std::int32_t* features,
                                const double* x, std::int32_t count, std::int32_t begin, std::int32_t end,
                                double* out) {
  if (end <= begin) return;
  const std::size_t size = panel_size(dims);
  // For end = 18 this is 17 / 8 = 2, and for end = 16 it is 1, so a range ending on a panel
  // boundary does not touch the next panel. The early return above ensures that last is not below
  // the starting panel.
  const std::int32_t last = (end - 1) / panel_lanes;  // the last panel, inclusive
  std::int32_t b = begin / panel_lanes;
  // A block of four runs only if its fourth panel still overlaps the range, so no panel past last
  // is read. For begin = 5 and end = 70, last is 8: blocks start at 0 and 4, and panel 8 is left
  // to the loop below.
  for (; b + 3 <= last; b += 4) {
    const Element* p0 = panels + static_cast<std::size_t>(b) * size;
    const Element* p1 = p0 + size;
    const Element* p2 = p1 + size;
    const Element* p3 = p2 + size;
    // Sums come in pairs per panel: s0 and s1 belong to p0, s2 and s3 to p1, and so on, the even
    // one holding lanes 0 to 3.
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    for (std::int32_t k = 0; k < count; ++k) {
      // All panels share one layout, so a single offset finds the feature in each of the four.
      const std::size_t f = static_cast<std::size_t>(features[k]) * panel_lanes;
      const __m256d a = _mm256_set1_pd(x[k]);
      __m256d lo, hi;
      load_panel(p0 + f, lo, hi);
      s0 = term(s0, a, lo);
      s1 = term(s1, a, hi);
      load_panel(p1 + f, lo, hi);
      s2 = term(s2, a, lo);
      s3 = term(s3, a, hi);
      load_panel(p2 + f, lo, hi);
      s4 = term(s4, a, lo);
      s5 = term(s5, a, hi);
      load_panel(p3 + f, lo, hi);
      s6 = term(s6, a, lo);
      s7 = term(s7, a, hi);
    }
    // Only the first and last panel of the range can be cut; store_panel decides for each panel,
    // so the block need not know which ones are.
    store_panel(s0, s1, b, begin, end, out);
    store_panel(s2, s3, b + 1, begin, end, out);
    store_panel(s4, s5, b + 2, begin, end, out);
    store_panel(s6, s7, b + 3, begin, end, out);
  }
  // Up to three panels remain. Their lanes get the same additions as in the block above, so a
  // sample's result does not depend on which loop reached it.
  for (; b <= last; ++b) {
    const Element* p0 = panels + static_cast<std::size_t>(b) * size;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0;
    for (std::int32_t k = 0; k < count; ++k) {
      const __m256d a = _mm256_set1_pd(x[k]);
      __m256d lo, hi;
      load_panel(p0 + static_cast<std::size_t>(features[k]) * panel_lanes, lo, hi);
      s0 = term(s0, a, lo);
      s1 = term(s1, a, hi);
    }
    store_panel(s0, s1, b, begin, end, out);
  }
}

// Two panels with two weight lists again make eight running sums, x0 to x3 for x and y0 to y3 for
// y. Each loaded half is used twice, once with each weight.
template <class Element>
PELVANDOR_TARGET_AVX2 void dots2(const Element* panels, std::int32_t dims, const std::int32_t* features,
                                 const double* x, const double* y, std::int32_t count, std::int32_t begin,
                                 std::int32_t end, double* out_x, double* out_y) {
  if (end <= begin) return;
  const std::size_t size = panel_size(dims);
  const std::int32_t last = (end - 1) / panel_lanes;
  std::int32_t b = begin / panel_lanes;
  // Needs both panels within the range; with an odd number of panels the last one falls to the
  // loop below.
  for (; b + 1 <= last; b += 2) {
    const Element* p0 = panels + static_cast<std::size_t>(b) * size;
    const Element* p1 = p0 + size;
    __m256d x0 = _mm256_setzero_pd(), x1 = x0, x2 = x0, x3 = x0, y0 = x0, y1 = x0, y2 = x0, y3 = x0;
    for (std::int32_t k = 0; k < count; ++k) {
      const std::size_t f = static_cast<std::size_t>(features[k]) * panel_lanes;
      const __m256d a = _mm256_set1_pd(x[k]);
      const __m256d c = _mm256_set1_pd(y[k]);
      __m256d lo, hi;
      load_panel(p0 + f, lo, hi);
      x0 = term(x0, a, lo);
      x1 = term(x1, a, hi);
      y0 = term(y0, c, lo);
      y1 = term(y1, c, hi);
      load_panel(p1 + f, lo, hi);
      x2 = term(x2, a, lo);
      x3 = term(x3, a, hi);
      y2 = term(y2, c, lo);
      y3 = term(y3, c, hi);
    }
    // The index in the names counts half panels: 0 and 1 belong to panel b, 2 and 3 to panel b +
    // 1. Each list goes to its own output.
    store_panel(x0, x1, b, begin, end, out_x);
    store_panel(x2, x3, b + 1, begin, end, out_x);
    store_panel(y0, y1, b, begin, end, out_y);
    store_panel(y2, y3, b + 1, begin, end, out_y);
  }
  // Runs at most once, for the panel left over from the pairs.
  for (; b <= last; ++b) {
    const Element* p0 = panels + static_cast<std::size_t>(b) * size;
    __m256d x0 = _mm256_setzero_pd(), x1 = x0, y0 = x0, y1 = x0;
    for (std::int32_t k = 0; k < count; ++k) {
      const __m256d a = _mm256_set1_pd(x[k]);
      const __m256d c = _mm256_set1_pd(y[k]);
      __m256d lo, hi;
      load_panel(p0 + static_cast<std::size_t>(features[k]) * panel_lanes, lo, hi);
      x0 = term(x0, a, lo);
      x1 = term(x1, a, hi);
      y0 = term(y0, c, lo);
      y1 = term(y1, c, hi);
    }
    store_panel(x0, x1, b, begin, end, out_x);
    store_panel(y0, y1, b, begin, end, out_y);
  }
}

}  // namespace

}  // namespace avx2_path

#endif

namespace {

// Element is deduced from the panel pointer, so one dispatcher serves the three public overloads.
// The preprocessor conditions drop the calls to paths that the build does not contain.
template <class Element>
void dispatch_dots(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                   std::int32_t count, std::int32_t begin, std::int32_t end, double* out) {
#if PELVANDOR_X86
  const VectorPath path = vector_path();
#if PELVANDOR_X86_64
  // Comes first and returns, so exactly one path writes the output. The AVX2 loops may run only on
  // a processor that has those instructions, which makes this test on path essential.
  if (path == VectorPath::avx2) return avx2_path::dots(panels, dims, features, x, count, begin, end, out);
#endif
  if (path == VectorPath::sse2) return sse2_path::dots(panels, dims, features, x, count, begin, end, out);
#endif
  // Reached on builds without the x86 paths and whenever neither test above matched.
  scalar_path::panel_dots(panels, dims, features, x, count, begin, end, out);
}

template <class Element>
void dispatch_dots2(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                    const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                    double* out_y) {
#if PELVANDOR_X86
  const VectorPath path = vector_path();
#if PELVANDOR_X86_64
  if (path == VectorPath::avx2)
    return avx2_path::dots2(panels, dims, features, x, y, count, begin, end, out_x, out_y);
#endif
  if (path == VectorPath::sse2)
    return sse2_path::dots2(panels, dims, features, x, y, count, begin, end, out_x, out_y);
#endif
  // As in dispatch_dots, the scalar loop takes whatever no vector path claimed.
  scalar_path::panel_dots2(panels, dims, features, x, y, count, begin, end, out_x, out_y);
}

}  // namespace

// These plain overloads keep the templates and the vector code out of the callers' sight; the
// pointer type alone selects the element type.
void panel_dots(const float* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out) {
  dispatch_dots(panels, dims, features, x, count, begin, end, out);
}

void panel_dots(const double* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out) {
  dispatch_dots(panels, dims, features, x, count, begin, end, out);
}

void panel_dots2(const float* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y) {
  dispatch_dots2(panels, dims, features, x, y, count, begin, end, out_x, out_y);
}

void panel_dots(const std::uint8_t* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out) {
  dispatch_dots(panels, dims, features, x, count, begin, end, out);
}

void panel_dots2(const std::uint8_t* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y) {
  dispatch_dots2(panels, dims, features, x, y, count, begin, end, out_x, out_y);
}

void panel_dots2(const double* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y) {
  dispatch_dots2(panels, dims, features, x, y, count, begin, end, out_x, out_y);
}

}  // namespace pelvandor
