/*
 * Starts a shared atomic at the detected best path on first use; vector_path() reads it on each
 * call, and force() overwrites it but never above that best.
 */
#include "vector/vector_path.h"

#include <atomic>

#include "vector/x86.h"

namespace pelvandor {

namespace {

VectorPath detect() {
#if PELVANDOR_X86
#if PELVANDOR_X86_64
  if (cpu_has_avx2()) return VectorPath::avx2;
#endif
  return VectorPath::sse2;
#else
  return VectorPath::scalar;
#endif
}

std::atomic<int>& chosen() {
  static std::atomic<int> path{static_cast<int>(detect())};
  return path;
}

}  // namespace

VectorPath best_vector_path() {
  static const VectorPath best = detect();
  return best;
}

VectorPath vector_path() { return static_cast<VectorPath>(chosen().load(std::memory_order_relaxed)); }

namespace vector_hooks {
void force(VectorPath path) {
  // The enum values rise with capability, so an integer compare caps the request: avx2 (2) where
  // the best is sse2 (1) becomes sse2.
  if (static_cast<int>(path) > static_cast<int>(best_vector_path())) path = best_vector_path();
  chosen().store(static_cast<int>(path));
}
}  // namespace vector_hooks

const char* vector_path_name(VectorPath path) {
  switch (path) {
    case VectorPath::avx2: return "avx2";
    case VectorPath::sse2: return "sse2";
    default: return "scalar";
  }
}

}  // namespace pelvandor
