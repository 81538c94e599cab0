// Which instruction set the solver's loops run on, chosen at run time: AVX2
// on x86-64 processors that have it, SSE2 on every other x86 build (the
// 32-bit builds require it), plain C++ elsewhere. Every path computes the
// same bits: the same operations on the same values in the same order per
// element, with no contraction into fused multiply-adds.
#pragma once

namespace pelvandor {

enum class VectorPath { scalar = 0, sse2 = 1, avx2 = 2 };

// The path in use: the best the processor has, unless a test forced one.
VectorPath vector_path();

// The best path this build and processor offer.
VectorPath best_vector_path();

namespace vector_hooks {
// Makes vector_path() return `path` (when the processor has it; tests run
// every path on the same problems). force(best_vector_path()) restores it.
void force(VectorPath path);
}  // namespace vector_hooks

const char* vector_path_name(VectorPath path);

}  // namespace pelvandor
