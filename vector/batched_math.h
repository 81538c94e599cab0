// portable_exp, portable_tanh and portable_pow (common/portable_math.h)
// over a whole run of values at once: out[i] = f(x[i]) for i < n, the
// same bits as the one-value function for every input, NaN payloads
// included, on every vector path. The vector paths compute each lane with
// the one-value function's own operations and leave the rare lanes they
// do not cover (NaN, overflow, underflow, a few branches) to it. out may
// be x; neither needs any alignment.
#pragma once

#include <cstdint>

namespace pelvandor {

void portable_exp_n(const double* x, double* out, std::int32_t n);
void portable_tanh_n(const double* x, double* out, std::int32_t n);
// out[i] = portable_pow(x[i], y).
void portable_pow_n(const double* x, double y, double* out, std::int32_t n);

}  // namespace pelvandor
