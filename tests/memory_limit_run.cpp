// Runs the entry through the built-in host on a problem sized for a
// memory limit and prints "digest <hex>" of the outputs and printed bytes
// and "peak <MB>" (the process's VmHWM), or "error <identifier>: <message>".
// Run inside a memory-limited control group by memory_limit_check.sh.
//
//   pelvandor_memory_limit_run cache L CACHE_MB   one_class on a single-precision
//                                                 L x L matrix with the given cache
//   pelvandor_memory_limit_run classes L [K]      c_svc with K distinct labels (L if not
//                                                 given), sample i of class i mod K
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "support/digest_call.h"
#include "support/fixtures.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PELVANDOR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELVANDOR_SANITIZED 1
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "sanitized") {
    // A sanitizer's shadow memory would count against the limit.
#if defined(PELVANDOR_SANITIZED)
    std::puts("yes");
#else
    std::puts("no");
#endif
    return 0;
  }
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const int l = std::atoi(argv[2]);
  const bool classes = mode == "classes";
  const int class_count = classes && argc > 3 ? std::atoi(argv[3]) : l;
  const double cache_mb = !classes && argc > 3 ? std::atof(argv[3]) : 10;
  if (l < 1 || class_count < 1) return 2;
  // A Cauchy kernel of points on a line, written in place into the host's
  // single-precision matrix: no second copy in this process.
  mxArray* gram = builtin_host::create_single(l, l, nullptr);
  if (!gram) return 3;
  float* k = builtin_host::single_values(gram);
  for (int c = 0; c < l; ++c)
    for (int r = 0; r < l; ++r) {
      const double d = (r - c) / (0.02 * l);
      k[static_cast<std::size_t>(c) * l + r] = static_cast<float>(1 / (1 + d * d));
    }
  std::vector<double> y(static_cast<std::size_t>(l));
  for (int i = 0; i < l; ++i) y[i] = classes ? i % class_count : 1;
  const std::vector<double> p = classes ? fixtures::parameters(0, 1, 0.5, 0.1, 1e-3, cache_mb)
                                                  : fixtures::parameters(2, 1, 0.5, 0.1, 1e-3, cache_mb);
  mxArray* in[3] = {gram, builtin_host::create(l, 1, y.data()), builtin_host::create(1, 11, p.data())};
  const fixtures::DigestResult r = fixtures::digest_call(in);
  for (mxArray* m : in) builtin_host::destroy(m);
  if (r.failed) {
    std::printf("error %s: %s\n", r.identifier.c_str(), r.message.c_str());
    return 0;
  }
  std::printf("digest %016llx\n", static_cast<unsigned long long>(r.digest));
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "VmHWM:", 6) == 0) std::printf("peak %ld\n", std::atol(line + 6) / 1024);
    std::fclose(status);
  }
  return 0;
}
