// One call of the entry through the built-in host, reduced to a digest of
// every byte the module wrote to standard output and of the outputs: what
// two runs of the same call in different conditions (affinity masks, memory
// limits) must share.
#pragma once

#include <cstdint>

#include "builtin_host.h"

namespace fixtures {

// Calls the entry on the three inputs (which stay the caller's) with its
// output captured; what it wrote to standard error is passed on to it.
builtin_host::CallResult digest_call(mxArray* const inputs[3]);

// FNV-1a of the captured standard output, then of the outputs' values.
std::uint64_t digest(const builtin_host::CallResult& r);

}  // namespace fixtures
