// Whether this build has the standard library's threads. MinGW toolchains
// with the win32 thread model (as used for the 32-bit MATLAB build) do not;
// there the one-against-one pairs are trained one after another.
#pragma once

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define PELVANDOR_HAS_THREADS 0
#else
#define PELVANDOR_HAS_THREADS 1
#endif

namespace pelvandor {

// The number of CPUs this process may run on (its affinity mask, so
// taskset, cpusets and schedulers are honoured); at least 1.
int available_cpus();

}  // namespace pelvandor
