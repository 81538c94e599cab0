// The vector routines of vector/batched_math.h, one namespace per path;
// batched_math.cpp dispatches to them.
#pragma once

#include <cstdint>

#include "vector/x86.h"

namespace pelvandor {

#define PELVANDOR_BATCHED_ROUTINES                                \
  void exp_n(const double* x, double* out, std::int32_t n); \
  void tanh_n(const double* x, double* out, std::int32_t n);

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
