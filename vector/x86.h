// The x86 side of the vector routines: which build this is, the attribute
// that compiles one function for AVX2 (so every build path, MATLAB's
// compilers included, builds the same paths without per-file flags), and
// the run-time check of the processor and the operating system.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define PELVANDOR_X86 1
#define PELVANDOR_X86_64 1
#elif defined(__i386__) || defined(_M_IX86)
#define PELVANDOR_X86 1
#define PELVANDOR_X86_64 0
#else
#define PELVANDOR_X86 0
#define PELVANDOR_X86_64 0
#endif

#if PELVANDOR_X86
#include <immintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define PELVANDOR_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define PELVANDOR_TARGET_AVX2  // MSVC compiles AVX2 intrinsics anywhere
#endif
// For the small functions over vector registers in structs: left out of
// line, gcc 12 passed AVX2 ones with their upper halves lost at -O2.
#if defined(__GNUC__) || defined(__clang__)
#define PELVANDOR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PELVANDOR_ALWAYS_INLINE __forceinline
#endif
#endif

namespace pelvandor {

// True when the processor has AVX2 and the operating system saves its
// registers.
bool cpu_has_avx2();

}  // namespace pelvandor
