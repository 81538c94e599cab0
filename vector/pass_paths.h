// The vector routines of vector/pass.h, one namespace per path; pass.cpp
// dispatches to them.
#pragma once

#include "vector/pass.h"
#include "vector/x86.h"

namespace pelvandor {

// One list of declarations, expanded in each path's namespace, keeps the signatures identical,
// which the dispatch in pass.cpp relies on as it passes the same arguments to each. The macro is
// undefined at the end so that it does not reach including files.
#define PELVANDOR_PASS_ROUTINES                                                                                   \
  Selection select_candidates(int groups, const double* grad, const std::int8_t* signs,                          \
                              const std::uint8_t* status, std::int32_t begin, std::int32_t end);                  \
  Selection update_and_select(int groups, double* grad, const float* col_i, const float* col_j, double delta_i, \
                              double delta_j, const std::int8_t* signs, const std::uint8_t* status,              \
                              std::int32_t begin, std::int32_t end);                                             \
  void add_scaled(double* out, const float* column, double a, std::int32_t begin, std::int32_t end);

namespace scalar_path {
PELVANDOR_PASS_ROUTINES
}
#if PELVANDOR_X86
namespace sse2_path {
PELVANDOR_PASS_ROUTINES
}
#if PELVANDOR_X86_64
namespace avx2_path {
// Nested inside the general x86 condition, so the AVX2 names exist only where the SSE2 ones do.
PELVANDOR_PASS_ROUTINES
}
#endif
#endif

#undef PELVANDOR_PASS_ROUTINES

}  // namespace pelvandor
