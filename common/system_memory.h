// How much memory this process can still take before the system steps in
// (on Linux its out-of-memory killer, which would end the user's whole
// session with the call).
#pragma once

#include <cstdint>

namespace pelvandor {

constexpr std::uint64_t memory_unknown = ~std::uint64_t{0};

// Bytes the process can still get: on Linux the smaller of the system's
// available memory (MemAvailable) and what its control group's memory
// limits leave (every enclosing group's limit less its usage, page cache
// that can be dropped not counted as usage; cgroup v1 and v2); on Windows
// the available physical memory, and the free address space of a 32-bit
// process. memory_unknown where nothing can be read.
std::uint64_t available_memory();

namespace memory_hooks {
// Makes available_memory() return `bytes` (memory_unknown: the real figure
// again). For tests.
void set_available(std::uint64_t bytes);
}  // namespace memory_hooks

}  // namespace pelvandor
