// The constants and tables of portable_math, shared by the one-value
// functions (common/portable_math.cpp) and their batched versions on the
// vector paths (vector/batched_math.h), which must compute the same bits.
#pragma once

#include <cstdint>

namespace pelvandor {
namespace math_tables {

// ln 2 in two ways: hi + lo with hi's low 21 bits zero, so that k * hi is
// exact for the |k| < 2^21 of a reduction; and as a double-double.
constexpr double ln2_short_hi = 0x1.62e42fee00000p-1;  // 6.93147180369123816490e-01
constexpr double ln2_short_lo = 0x1.a39ef35793c76p-33;  // 1.90821492927058770002e-10
constexpr double ln2_hi = 0x1.62e42fefa39efp-1;
constexpr double ln2_lo = 0x1.abc9e3b39803fp-56;
constexpr double inv_ln2 = 1.44269504088896338700e+00;
// ln of the largest double, and of half the smallest subnormal.
constexpr double overflow_threshold = 7.09782712893383973096e+02;
constexpr double underflow_threshold = -7.45133219101941108420e+02;

// 2^(j/32) for j = 0..31, each as the double nearest and the rest, as bit
// patterns.
extern const std::uint64_t exp2_fractions[32][2];

// For m in [1 + i/128, 1 + (i+1)/128): a double near 1 / c with c the
// middle of the interval, and -ln of that double as a double-double, as
// bit patterns. m times the first is within 2^-8 of 1.
extern const std::uint64_t log_reciprocals[128][3];

}  // namespace math_tables
}  // namespace pelvandor
