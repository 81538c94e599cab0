// One call of the entry through the built-in host, reduced to a digest of
// every byte the module wrote to standard output and of the outputs: what
// two runs of the same call in different conditions (affinity masks, memory
// limits) must share.
#pragma once

#include <cstdint>

#include "builtin_host.h"

namespace fixtures {

// Calls the entry on the three inputs (which stay the caller's). Its
// standard output goes to a temporary file, read back into the digest (so
// a call that prints much holds none of it in memory: the memory-limit
// checks measure the call, not the capture); what it wrote to standard
// error is passed on. *digest: FNV-1a of that output, then of the outputs'
// values (0 when the call failed).
builtin_host::CallResult digest_call(mxArray* const inputs[3], std::uint64_t* digest);

}  // namespace fixtures
