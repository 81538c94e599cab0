#include "vector/batched_math.h"

#include <cmath>
#include <limits>

#include "common/portable_math.h"
#include "vector/batched_math_paths.h"
#include "vector/vector_path.h"

namespace pelvandor {

namespace {

enum class Function { exp, tanh };

// The path's routine for f, or the one-value function value by value.
void on_path(Function f, const double* x, double* out, std::int32_t n) {
  const bool exp = f == Function::exp;
#if PELVANDOR_X86
  const VectorPath path = vector_path();
#if PELVANDOR_X86_64
  if (path == VectorPath::avx2) return exp ? avx2_path::exp_n(x, out, n) : avx2_path::tanh_n(x, out, n);
#endif
  if (path == VectorPath::sse2) return exp ? sse2_path::exp_n(x, out, n) : sse2_path::tanh_n(x, out, n);
#endif
  for (std::int32_t i = 0; i < n; ++i) out[i] = exp ? portable_exp(x[i]) : portable_tanh(x[i]);
}

}  // namespace

void portable_exp_n(const double* x, double* out, std::int32_t n) { on_path(Function::exp, x, out, n); }
void portable_tanh_n(const double* x, double* out, std::int32_t n) { on_path(Function::tanh, x, out, n); }

PowPlan plan_pow(double y) {
  PowPlan plan;
  plan.y = y;
  const double ay = std::fabs(y);
  if (y == 0 || y != y || ay == std::numeric_limits<double>::infinity()) return plan;
  if (y == 1 || y == 2) {
    plan.route = y == 1 ? PowPlan::identity : PowPlan::square;
    return plan;
  }
  // As portable_pow: 0 not an integer, 1 an odd one, 2 an even one.
  int integer = 2;
  if (ay < 0x1p53) {
    const std::int64_t n = static_cast<std::int64_t>(y);
    integer = static_cast<double>(n) != y ? 0 : (n & 1) ? 1 : 2;
  }
  plan.odd = integer == 1;
  plan.integral = integer != 0;
  plan.route = PowPlan::logs;
  if (ay > 64) return plan;
  const int truncated = static_cast<int>(y);
  int checked = 0;  // the power whose partial powers must stay in range
  if (integer != 0) {
    plan.route = PowPlan::products;
    plan.power = checked = truncated;
  } else {
    const int below = y < 0 ? truncated - 1 : truncated;
    if (y - below != 0.5) return plan;
    plan.route = PowPlan::half;
    plan.power = below;
    checked = below < 0 ? below - 1 : below + 1;
  }
  // portable_pow's test of x = 2^e m, over every exponent of a normal x:
  // e > -1023 && most (e + 1) < 1000 && most e > -960. It holds on one run
  // of exponents.
  const int most = checked < 0 ? -checked : checked;
  int first = 2000, last = -2000;
  for (int e = -1022; e <= 1023; ++e)
    if (most * (e + 1) < 1000 && most * e > -960) {
      if (first > e) first = e;
      last = e;
    }
  plan.lowest = std::ldexp(1.0, first);
  plan.above = std::ldexp(1.0, last + 1);
  return plan;
}

void portable_pow_n(const double* x, double y, double* out, std::int32_t n) {
#if PELVANDOR_X86
  const VectorPath path = vector_path();
  if (path != VectorPath::scalar) {
    const PowPlan plan = plan_pow(y);
    if (plan.route != PowPlan::one_value) {
#if PELVANDOR_X86_64
      if (path == VectorPath::avx2) return avx2_path::pow_n(plan, x, out, n);
#endif
      return sse2_path::pow_n(plan, x, out, n);
    }
  }
#endif
  for (std::int32_t i = 0; i < n; ++i) out[i] = portable_pow(x[i], y);
}

}  // namespace pelvandor
