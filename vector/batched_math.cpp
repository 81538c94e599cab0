#include "vector/batched_math.h"

#include "common/portable_math.h"
#include "vector/batched_math_paths.h"
#include "vector/vector_path.h"

namespace pelvandor {

void portable_exp_n(const double* x, double* out, std::int32_t n) {
#if PELVANDOR_X86
  const VectorPath path = vector_path();
#if PELVANDOR_X86_64
  if (path == VectorPath::avx2) return avx2_path::exp_n(x, out, n);
#endif
  if (path == VectorPath::sse2) return sse2_path::exp_n(x, out, n);
#endif
  for (std::int32_t i = 0; i < n; ++i) out[i] = portable_exp(x[i]);
}

void portable_tanh_n(const double* x, double* out, std::int32_t n) {
#if PELVANDOR_X86
  const VectorPath path = vector_path();
#if PELVANDOR_X86_64
  if (path == VectorPath::avx2) return avx2_path::tanh_n(x, out, n);
#endif
  if (path == VectorPath::sse2) return sse2_path::tanh_n(x, out, n);
#endif
  for (std::int32_t i = 0; i < n; ++i) out[i] = portable_tanh(x[i]);
}

}  // namespace pelvandor
