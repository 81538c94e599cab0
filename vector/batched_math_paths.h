// The vector routines of vector/batched_math.h, one namespace per path;
// batched_math.cpp dispatches to them.
#pragma once

#include <cstdint>

#include "vector/x86.h"

namespace pelvandor {

// How portable_pow(x, y) goes for one y, whatever x (but for x's own
// special values): the route is chosen by y alone, as in the one-value
// function.
struct PowPlan {
  enum Route {
    one_value,  // y = 0, NaN or infinite: the one-value function for every x
    identity,   // y = 1: x
    square,     // y = 2: x * x
    products,   // an integer |y| <= 64: products in double-double
    half,       // a half-integer |y| < 64: products times a square root
    logs        // e^(y ln |x|)
  };
  Route route = one_value;
  double y = 0;
  int power = 0;          // products, half: the integer power
  double lowest = 0;      // products, half: the magnitudes of x whose
  double above = 0;       //   partial powers stay in range, [lowest, above)
  bool odd = false;       // y is an odd integer
  bool integral = false;  // y is an integer
};

PowPlan plan_pow(double y);

#define PELVANDOR_BATCHED_ROUTINES                                 \
  void exp_n(const double* x, double* out, std::int32_t n);  \
  void tanh_n(const double* x, double* out, std::int32_t n); \
  void pow_n(const PowPlan& plan, const double* x, double* out, std::int32_t n);

#if PELVANDOR_X86
namespace sse2_path {
PELVANDOR_BATCHED_ROUTINES
}
#if PELVANDOR_X86_64
namespace avx2_path {
PELVANDOR_BATCHED_ROUTINES
}
#endif
#endif

#undef PELVANDOR_BATCHED_ROUTINES

}  // namespace pelvandor
