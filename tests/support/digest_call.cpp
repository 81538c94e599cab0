/*
 * Runs one host call with file descriptor 1 pointed at a temporary file, then hashes that file's
 * bytes followed by the output values. The descriptor is restored before the file is read back,
 * and one running hash takes both parts, so their order is part of the digest.
 */
#include "support/digest_call.h"

#include <unistd.h>

#include <cstdio>

namespace fixtures {

builtin_host::CallResult digest_call(mxArray* const inputs[3], std::uint64_t* digest) {
  std::uint64_t h = 14695981039346656037ULL;
  auto mix = [&](const void* data, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) {
      h ^= static_cast<const unsigned char*>(data)[k];
      h *= 1099511628211ULL;
    }
  };
  // Text still buffered from before the call has to leave through the old descriptor, or it would
  // enter the digest.
  std::fflush(stdout);
  std::FILE* capture = std::tmpfile();
  const int saved = capture ? dup(1) : -1;
  if (saved >= 0) dup2(fileno(capture), 1);
  builtin_host::CallOptions options;
  const builtin_host::CallResult r = builtin_host::host_call({inputs[0], inputs[1], inputs[2]}, options);
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, 1);
    close(saved);
  }
  if (capture) {
    std::rewind(capture);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) mix(buffer, n);
    std::fclose(capture);
  }
  for (const builtin_host::Matrix& m : r.outputs) mix(m.values.data(), m.values.size() * sizeof(double));
  *digest = r.failed ? 0 : h;
  return r;
}

}  // namespace fixtures
