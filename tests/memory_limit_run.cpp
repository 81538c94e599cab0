// Runs the entry through the built-in host on a problem sized for a
// memory limit and prints "digest <hex>" of the outputs and printed bytes
// and "peak <MB>" (the process's VmHWM), or "error <identifier>: <message>".
// Run inside a memory-limited control group by memory_limit_check.sh.
//
//   pelvandor_memory_limit_run cache L CACHE_MB   one_class on a single-precision
//                                                 L x L matrix with the given cache
//   pelvandor_memory_limit_run classes L [K]      c_svc with K distinct labels (L if not
//                                                 given), sample i of class i mod K
//
// And the memory plan against what a call really takes (what the process
// grew by during the call, its outputs included: "plan <bytes> real <bytes>"):
//
//   pelvandor_memory_limit_run peak FORMULATION L K CACHE_MB single|double
//       the entry on an L x L matrix; K classes for c_svc and nu_svc
//   pelvandor_memory_limit_run fit-peak FORMULATION L D K CACHE_MB
//       the feature-vector call, rbf on L dense rows of D float features
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "common/system_memory.h"
#include "common/threads.h"
#include "gateway/export_model.h"
#include "gateway/fit_call.h"
#include "gateway/memory_plan.h"
#include "kernel/column_store.h"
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

namespace {

// A line of /proc/self/status in kB, or -1.
long status_kb(const char* field) {
  long kb = -1;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
    std::fclose(status);
  }
  return kb;
}

// Resets the peak resident size to the present one; false where the system
// cannot.
bool reset_peak() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs) return false;
  const bool ok = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && ok;
}

// A Cauchy kernel of points on a line, written in place into the host's
// matrix: no second copy in this process.
mxArray* gram_of(int l, bool single) {
  mxArray* gram = single ? builtin_host::create_single(l, l, nullptr) : builtin_host::create(l, l, nullptr);
  if (!gram) return nullptr;
  float* f = single ? builtin_host::single_values(gram) : nullptr;
  double* d = single ? nullptr : builtin_host::double_values(gram);
  for (int c = 0; c < l; ++c)
    for (int r = 0; r < l; ++r) {
      const double t = (r - c) / (0.02 * l);
      const std::size_t at = static_cast<std::size_t>(c) * l + r;
      if (single)
        f[at] = static_cast<float>(1 / (1 + t * t));
      else
        d[at] = 1 / (1 + t * t);
    }
  return gram;
}

std::vector<double> targets_of(int formulation, int l, int classes) {
  std::vector<double> y(static_cast<std::size_t>(l));
  for (int i = 0; i < l; ++i) y[i] = formulation <= 1 ? i % classes : formulation == 2 ? 1 : std::sin(0.01 * i);
  return y;
}

// The entry: its plan (as the entry makes it, on this process's CPUs) and
// its real growth.
int entry_peak(int formulation, int l, int classes, double cache_mb, bool single) {
  mxArray* gram = gram_of(l, single);
  if (!gram) return 3;
  const std::vector<double> y = targets_of(formulation, l, classes);
  const std::vector<double> p = fixtures::parameters(formulation, 1, 0.5, 0.1, 1e-3, cache_mb);
  pelvandor::TrainParams params{};
  params.formulation = formulation;
  params.cache_mb = cache_mb;
  const pelvandor::MemoryPlan plan =
      pelvandor::plan_memory(l, y.data(), params, pelvandor::available_cpus(), pelvandor::memory_unknown);
  mxArray* in[3] = {gram, builtin_host::create(l, 1, y.data()), builtin_host::create(1, 11, p.data())};
  const long before = status_kb("VmRSS:");
  if (!reset_peak()) return 4;
  std::uint64_t digest = 0;
  const builtin_host::CallResult r = fixtures::digest_call(in, &digest);
  const long peak = status_kb("VmHWM:");
  for (mxArray* m : in) builtin_host::destroy(m);
  if (r.failed) {
    std::printf("error %s: %s\n", r.identifier.c_str(), r.message.c_str());
    return 0;
  }
  std::printf("plan %.0f real %.0f\n", plan.peak_bytes, (peak - before) * 1024.0);
  return 0;
}

// The feature-vector call, with its five outputs as its entry makes them.
int fit_peak(int formulation, int l, int d, int classes, double cache_mb) {
  using namespace pelvandor;
  std::vector<float> x(static_cast<std::size_t>(l) * d);
  std::uint64_t s = 88172645463325252ULL;
  for (float& v : x) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<float>(static_cast<double>(s >> 40) / 16777216.0);
  }
  const std::vector<double> y = targets_of(formulation, l, classes);
  const double nan = std::nan("");
  std::vector<double> o = {static_cast<double>(formulation), 2, 3, nan, 0, 1, 0.5, 0.1, cache_mb, 1e-3, 1, 0, 0, 0};
  FeatureHostMatrix in[fit_input_count];
  in[0].matrix = HostMatrix{x.data(), static_cast<std::size_t>(l), static_cast<std::size_t>(d), false, true, false, false};
  in[1].matrix = HostMatrix{y.data(), static_cast<std::size_t>(l), 1, true, false, false, false};
  in[2].matrix = HostMatrix{o.data(), 1, o.size(), true, false, false, false};
  in[3].matrix = HostMatrix{nullptr, 0, 0, true, false, false, false};
  TrainParams params{};
  params.formulation = formulation;
  params.kernel_code = rbf;
  params.cache_mb = cache_mb;
  FeatureMatrix features{x.data(), nullptr, nullptr, static_cast<std::size_t>(l), l, d, features_single, 1, 0};
  const MemoryPlan plan = plan_feature_memory(l, y.data(), params, available_cpus(), features, memory_unknown);
  const long before = status_kb("VmRSS:");
  if (!reset_peak()) return 4;
  try {
    FitCallState state;
    SolverOptions options;
    options.workers = available_cpus();
    const LogSink nowhere{[](void*, const char*, std::size_t, bool) {}, nullptr};
    options.sink = &nowhere;
    prepare_fit_model(state, in, options);
    const ModelOutputs outputs = model_output_arrays(*state.model, "output");
  } catch (const Error& e) {
    std::printf("error %s: %s\n", e.identifier(), e.what());
    return 0;
  }
  const long peak = status_kb("VmHWM:");
  std::printf("plan %.0f real %.0f\n", plan.peak_bytes, (peak - before) * 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "bits") {
    std::printf("%d\n", static_cast<int>(8 * sizeof(void*)));
    return 0;
  }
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
  // The cache grows to its budget whatever this machine's new pages cost
  // (where they are slow it would recycle stale columns and stay smaller):
  // the checks need a call that outgrows the limit when nothing lowers it.
  pelvandor::column_store_hooks::set_costly(pelvandor::column_store_hooks::Costly::never);
  const std::string mode = argv[1];
  if (mode == "peak" && argc == 7)
    return entry_peak(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]),
                      std::string(argv[6]) == "single");
  if (mode == "fit-peak" && argc == 7)
    return fit_peak(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::atof(argv[6]));
  const int l = std::atoi(argv[2]);
  const bool classes = mode == "classes";
  const int class_count = classes && argc > 3 ? std::atoi(argv[3]) : l;
  const double cache_mb = !classes && argc > 3 ? std::atof(argv[3]) : 10;
  if (l < 1 || class_count < 1) return 2;
  mxArray* gram = gram_of(l, true);
  if (!gram) return 3;
  std::vector<double> y(static_cast<std::size_t>(l));
  for (int i = 0; i < l; ++i) y[i] = classes ? i % class_count : 1;
  const std::vector<double> p = classes ? fixtures::parameters(0, 1, 0.5, 0.1, 1e-3, cache_mb)
                                        : fixtures::parameters(2, 1, 0.5, 0.1, 1e-3, cache_mb);
  mxArray* in[3] = {gram, builtin_host::create(l, 1, y.data()), builtin_host::create(1, 11, p.data())};
  std::uint64_t digest = 0;
  const builtin_host::CallResult r = fixtures::digest_call(in, &digest);
  for (mxArray* m : in) builtin_host::destroy(m);
  if (r.failed) {
    std::printf("error %s: %s\n", r.identifier.c_str(), r.message.c_str());
    return 0;
  }
  std::printf("digest %016llx\n", static_cast<unsigned long long>(digest));
  std::printf("peak %ld\n", status_kb("VmHWM:") / 1024);
  return 0;
}
