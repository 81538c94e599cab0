#include "support/digest_call.h"

#include <cstdio>

namespace fixtures {

builtin_host::CallResult digest_call(mxArray* const inputs[3]) {
  builtin_host::CallOptions options;
  options.capture = true;
  builtin_host::CallResult r = builtin_host::host_call({inputs[0], inputs[1], inputs[2]}, options);
  std::fputs(r.err.c_str(), stderr);
  return r;
}

std::uint64_t digest(const builtin_host::CallResult& r) {
  std::uint64_t h = 14695981039346656037ULL;
  auto mix = [&](const void* data, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) {
      h ^= static_cast<const unsigned char*>(data)[k];
      h *= 1099511628211ULL;
    }
  };
  mix(r.out.data(), r.out.size());
  for (const builtin_host::Matrix& m : r.outputs) mix(m.values.data(), m.values.size() * sizeof(double));
  return h;
}

}  // namespace fixtures
