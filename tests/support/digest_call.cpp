#include "support/digest_call.h"

#include <unistd.h>

#include <cstdio>

namespace fixtures {

DigestResult digest_call(mxArray* const inputs[3]) {
  mxArray* out[5];
  // The module's standard output, through a temporary file.
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(capture), 1);
  const mxArray* in[3] = {inputs[0], inputs[1], inputs[2]};
  const builtin_host::CallResult r = builtin_host::call_entry(5, out, 3, in);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  DigestResult d;
  d.failed = r.failed;
  d.identifier = r.identifier;
  d.message = r.message;
  std::uint64_t h = 14695981039346656037ULL;
  auto mix = [&](const void* data, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) {
      h ^= static_cast<const unsigned char*>(data)[k];
      h *= 1099511628211ULL;
    }
  };
  std::rewind(capture);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) mix(buffer, n);
  std::fclose(capture);
  if (!r.failed) {
    for (mxArray* m : out) {
      mix(builtin_host::values(m), builtin_host::rows(m) * builtin_host::cols(m) * sizeof(double));
      builtin_host::destroy(m);
    }
  }
  d.digest = h;
  return d;
}

}  // namespace fixtures
