// Runs the entry through the built-in host on a fixed 6-class problem and
// prints the CPU count it sees, then a digest of the five outputs and of
// everything the module wrote to standard output. Run under different CPU
// affinity masks, the digests must agree.
#include <cstdio>
#include <vector>

#include "builtin_host.h"
#include "common/threads.h"
#include "support/digest_call.h"
#include "support/fixtures.h"

int main() {
  const int l = 150;
  const std::vector<double> gram = fixtures::cauchy_gram(l, 3, 2.0, 77);
  std::vector<double> y;
  for (int i = 0; i < l; ++i) y.push_back((i * 11) % 6);
  const std::vector<double> p = fixtures::parameters(0, 4, 0.5, 0.1, 1e-4, 1, 1);
  mxArray* in[3] = {builtin_host::create(l, l, gram.data()), builtin_host::create(l, 1, y.data()),
                    builtin_host::create(1, 11, p.data())};
  std::uint64_t digest = 0;
  const builtin_host::CallResult r = fixtures::digest_call(in, &digest);
  for (mxArray* m : in) builtin_host::destroy(m);
  if (r.failed) {
    std::printf("error %s\n", r.identifier.c_str());
    return 1;
  }
  const std::uint64_t h = digest;
  std::printf("cpus %d\ndigest %016llx\n", pelvandor::available_cpus(), static_cast<unsigned long long>(h));
  return 0;
}
