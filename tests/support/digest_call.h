// One call of the entry through the built-in host, reduced to a digest of
// the five outputs and of every byte the module wrote to standard output:
// what two runs of the same call in different conditions (affinity masks,
// memory limits) must share.
#pragma once

#include <cstdint>
#include <string>

#include "builtin_host.h"

namespace fixtures {

struct DigestResult {
  bool failed = false;
  std::string identifier, message;
  std::uint64_t digest = 0;  // of the printed bytes, then of the outputs
};

// Calls the entry with the three inputs (which stay the caller's).
DigestResult digest_call(mxArray* const inputs[3]);

}  // namespace fixtures
