/*
 * Counts the CPUs this process may run on from its affinity mask, falling back to the standard
 * library's hardware count and finally to 1.
 */
#include "common/threads.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#if PELVANDOR_HAS_THREADS
#include <thread>
#endif

namespace pelvandor {

int available_cpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#elif defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    // Each step clears the lowest set bit, so a mask of binary 1011 gives 3.
    for (; process; process &= process - 1) ++n;
    return n;
  }
#endif
#if PELVANDOR_HAS_THREADS
  const unsigned n = std::thread::hardware_concurrency();
  if (n > 0) return static_cast<int>(n);
#endif
  return 1;
}

}  // namespace pelvandor
