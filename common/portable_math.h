// exp, log, pow and tanh computed from IEEE-754 basic operations alone
// (+ - * / on doubles, conversions and exponent bits), so that they give
// the same bits wherever the build keeps double arithmetic as IEEE defines
// it (SSE2, no contraction into fused multiply-adds, no fast-math). The C
// libraries of the platforms the modules run on round these functions
// differently, which would make a trained model depend on the platform.
//
// Every result is within 1 ulp of the exact value, and nearly always the
// nearest double: exp in plain double from a table of 2^(j/32) (about one
// result in 200 is the other neighbour); log, pow and tanh in
// double-double arithmetic, rounded once, so exact when the exact value is
// a double; pow of an integer or half-integer degree up to 64 by products
// and a square root. The special
// values are C99's Annex F: exp(0) = 1,
// exp(-inf) = 0, exp(+inf) = +inf, overflow to +inf, underflow to 0 through
// subnormals, NaN in, NaN out; log(1) = 0, log(0) = -inf, log(x < 0) = NaN;
// pow(x, 0) = pow(1, y) = 1 (even for NaN), pow(x, 2) = x * x, pow of a
// negative base only for integer exponents; tanh(+-0) = +-0,
// tanh(+-inf) = +-1. vector/batched_math.h computes exp, tanh and pow over
// whole runs of values, with the same bits.
#pragma once

namespace pelvandor {

double portable_exp(double x);
double portable_log(double x);
double portable_pow(double x, double y);
double portable_tanh(double x);

}  // namespace pelvandor
