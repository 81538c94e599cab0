/*
 * Answers the AVX2 question in stages, from CPUID to XCR0 and back to CPUID, where each check
 * makes the next query valid.
 */
#include "vector/x86.h"

#if PELVANDOR_X86
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace pelvandor {

bool cpu_has_avx2() {
#if PELVANDOR_X86
  unsigned regs[4] = {0, 0, 0, 0};  // eax, ebx, ecx, edx
#if defined(_MSC_VER)
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  regs[2] = static_cast<unsigned>(info[2]);
#else
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, regs[0], regs[1], regs[2], regs[3]);
#endif
  const bool osxsave = (regs[2] >> 27) & 1u;
  const bool avx = (regs[2] >> 28) & 1u;
  // xgetbv raises an invalid-opcode fault unless OSXSAVE is set, so this return has to come before
  // it.
  if (!osxsave || !avx) return false;
  // The operating system must save the SSE and AVX state (XCR0 bits 1, 2).
  unsigned xcr0_low;
#if defined(_MSC_VER)
  xcr0_low = static_cast<unsigned>(_xgetbv(0));
#else
  unsigned xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  (void)xcr0_high;
#endif
  // Both bits must be set: an XCR0 of 3 has SSE but not AVX state, so 3 & 6 gives 2 and fails.
  if ((xcr0_low & 6u) != 6u) return false;
#if defined(_MSC_VER)
  __cpuidex(info, 7, 0);
  regs[1] = static_cast<unsigned>(info[1]);
#else
  __cpuid_count(7, 0, regs[0], regs[1], regs[2], regs[3]);
#endif
  return (regs[1] >> 5) & 1u;
#else
  return false;
#endif
}

}  // namespace pelvandor
