// Whether this build has the standard library's threads. libstdc++ built
// without a thread layer (e.g. MinGW-w64's win32 thread model before GCC 13)
// has no std::thread; there the one-against-one pairs are trained one after
// another. The MATLAB builds for Windows use the posix thread model, which
// has them.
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
