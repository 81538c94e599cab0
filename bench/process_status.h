// A field of this process's /proc/self/status, for the benchmarks' memory
// figures.
#pragma once

namespace bench {

// The field in kB ("VmRSS", "VmHWM"); 0 where the system does not say.
long status_kb(const char* field);

}  // namespace bench
