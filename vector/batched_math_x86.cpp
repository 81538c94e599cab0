// The SSE2 and AVX2 paths of vector/batched_math.h: the lane code of
// batched_math_lanes.h over each path's lane type.
#include "vector/batched_math_paths.h"

#if PELVANDOR_X86

#include <cfloat>
#include <limits>

#include "common/portable_math.h"
#include "common/portable_math_tables.h"
#include "vector/lanes_avx2.h"
#include "vector/lanes_sse2.h"

namespace pelvandor {

namespace sse2_path {
using namespace sse2_lanes;
#define PELVANDOR_LANES
#include "vector/batched_math_lanes.h"
#undef PELVANDOR_LANES

void exp_n(const double* x, double* out, std::int32_t n) { run(ExpOp{}, x, out, n); }
void tanh_n(const double* x, double* out, std::int32_t n) { run(TanhOp{}, x, out, n); }
void pow_n(const PowPlan& plan, const double* x, double* out, std::int32_t n) { run(PowOp{plan}, x, out, n); }
}  // namespace sse2_path

#if PELVANDOR_X86_64
namespace avx2_path {
using namespace avx2_lanes;
// Expands to the AVX2 attribute here, where the SSE2 inclusion above had it empty. The lane
// functions are forced inline and carry that attribute, and gcc refuses to inline such a function
// into a caller built without it, so the code that uses them has to carry it too.
#define PELVANDOR_LANES PELVANDOR_TARGET_AVX2
#include "vector/batched_math_lanes.h"
#undef PELVANDOR_LANES

// To be called only where cpu_has_avx2() returns true: on a processor without AVX2 these
// instructions fault.
PELVANDOR_TARGET_AVX2 void exp_n(const double* x, double* out, std::int32_t n) { run(ExpOp{}, x, out, n); }
PELVANDOR_TARGET_AVX2 void tanh_n(const double* x, double* out, std::int32_t n) { run(TanhOp{}, x, out, n); }
PELVANDOR_TARGET_AVX2 void pow_n(const PowPlan& plan, const double* x, double* out, std::int32_t n) {
  run(PowOp{plan}, x, out, n);
}
}  // namespace avx2_path
#endif

}  // namespace pelvandor

#endif
