// Runs the entry through the built-in host on a fixed 6-class problem and
// prints the CPU count it sees, then a digest of the five outputs and of
// everything the module wrote to standard output. Run under different CPU
// affinity masks, the digests must agree.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "builtin_host.h"
#include "common/threads.h"
#include "support/fixtures.h"

int main() {
  const int l = 150;
  const std::vector<double> gram = fixtures::cauchy_gram(l, 3, 2.0, 77);
  std::vector<double> y;
  for (int i = 0; i < l; ++i) y.push_back((i * 11) % 6);
  const std::vector<double> p = fixtures::parameters(0, 4, 0.5, 0.1, 1e-4, 1, 1);
  mxArray* in[3] = {builtin_host::create(l, l, gram.data()), builtin_host::create(l, 1, y.data()),
                    builtin_host::create(1, 11, p.data())};
  mxArray* out[5];
  // Capture the module's standard output through a pipe-free temporary file.
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(capture), 1);
  const builtin_host::CallResult r = builtin_host::call_entry(5, out, 3, const_cast<const mxArray**>(in));
  std::fflush(stdout);
  dup2(saved, 1);
  std::rewind(capture);
  std::string printed;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) printed.append(buffer, n);
  std::uint64_t h = 14695981039346656037ULL;
  auto mix = [&](const void* data, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; ++k) {
      h ^= static_cast<const unsigned char*>(data)[k];
      h *= 1099511628211ULL;
    }
  };
  mix(printed.data(), printed.size());
  if (r.failed) {
    std::printf("error %s\n", r.identifier.c_str());
    return 1;
  }
  for (mxArray* m : out) {
    const std::size_t count = builtin_host::rows(m) * builtin_host::cols(m);
    mix(builtin_host::values(m), count * sizeof(double));
    builtin_host::destroy(m);
  }
  for (mxArray* m : in) builtin_host::destroy(m);
  std::printf("cpus %d\ndigest %016llx\n", pelvandor::available_cpus(), static_cast<unsigned long long>(h));
  return 0;
}
