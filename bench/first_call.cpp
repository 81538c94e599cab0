// first_call: the first training call of a fresh process against the calls
// after it. A user trains once per session; the other figures of the
// benchmark are the best of several calls in one process, whose memory the
// earlier calls have already faulted in.
//
// The process loads Fashion-MNIST, builds the RBF Gram matrix with OpenBLAS
// (the matrix stays resident, as a host's would), optionally sleeps, and
// then trains the same problem `--calls` times in a row, each through the
// host-free entry path on every CPU the process may run on. For each call
// it prints the wall time, the page faults the process took (minor faults,
// and the transparent huge pages the kernel gave, from /proc/vmstat, which
// counts the whole machine), the compaction stalls, the resident memory
// before the call and the high-water mark after it. Run it in a new process
// for each measurement, with taskset for one CPU.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process_status.h"
#include "common/profile.h"
#include "common/threads.h"
#include "fashion_mnist.h"
#include "gateway/call_state.h"
#include "gateway/run_call.h"
#include "gram.h"
#include "kernel/column_store.h"

namespace {

using namespace bench;

using bench::status_kb;

// A counter of /proc/vmstat (machine-wide).
long long vmstat(const char* field) {
  long long value = 0;
  if (FILE* f = std::fopen("/proc/vmstat", "r")) {
    char name[128];
    long long v;
    while (std::fscanf(f, "%127s %lld", name, &v) == 2)
      if (std::strcmp(name, field) == 0) value = v;
    std::fclose(f);
  }
  return value;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--problem binary|ovo10|points] [--l N] [--cache MB] [--gamma G] [--single] [--calls N]\n"
               "          [--pause SECONDS] [--one-cpu] [--C C] [--cheap-pages]\n"
               "  binary: T-shirt against shirt; ovo10: all ten classes; points: random points, labels\n"
               "  without a pattern. Defaults: binary, l 9000, cache 200,\n"
               "  gamma 1/784 (pixels in [0, 1]), C 10, double K, 3 calls, no pause before the first.\n"
               "  --one-cpu: K is built on every CPU, then the process keeps only the first of them.\n"
               "  --cheap-pages: the column store takes new memory as cheap whatever it costs (the cache\n"
               "  grows to its budget), for the worst case of memory.\n",
               self);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem = "binary";
  int l = 9000, calls = 3;
  double cache_mb = 200, gamma = 1.0 / 784, pause = 0, C = 10;
  bool single = false, one_cpu = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const bool more = a + 1 < argc;
    if (arg == "--problem" && more) problem = argv[++a];
    else if (arg == "--l" && more) l = std::atoi(argv[++a]);
    else if (arg == "--cache" && more) cache_mb = std::atof(argv[++a]);
    else if (arg == "--gamma" && more) gamma = std::atof(argv[++a]);
    else if (arg == "--calls" && more) calls = std::atoi(argv[++a]);
    else if (arg == "--pause" && more) pause = std::atof(argv[++a]);
    else if (arg == "--single") single = true;
    else if (arg == "--one-cpu") one_cpu = true;
    else if (arg == "--C" && more) C = std::atof(argv[++a]);
    else if (arg == "--cheap-pages")
      pelvandor::column_store_hooks::set_costly(pelvandor::column_store_hooks::Costly::never);
    else usage(argv[0]);
  }
  if ((problem != "binary" && problem != "ovo10" && problem != "points") || l < 2 || calls < 1) usage(argv[0]);

  std::vector<double> gram;
  std::vector<double> targets;
  if (problem == "points") {
    // l random points in four dimensions, exp(-2 |x - z|^2), and labels with
    // no pattern in them: a hard problem whose cache fills any budget.
    std::vector<double> points(static_cast<std::size_t>(l) * 4);
    std::uint64_t state = 11;
    for (double& p : points) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      p = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    gram.resize(static_cast<std::size_t>(l) * l);
    for (int j = 0; j < l; ++j)
      for (int i = 0; i < l; ++i) {
        double d = 0;
        for (int k = 0; k < 4; ++k) {
          const double t = points[static_cast<std::size_t>(i) * 4 + k] - points[static_cast<std::size_t>(j) * 4 + k];
          d += t * t;
        }
        gram[static_cast<std::size_t>(j) * l + i] = std::exp(-2.0 * d);
      }
    for (int i = 0; i < l; ++i) targets.push_back((i * 7919) % 5 < 2 ? 1 : -1);
  } else {
    const Images train = load_fashion_mnist(default_folder, "train");
    std::vector<int> rows;
    const int classes = problem == "binary" ? 2 : 10;
    std::vector<int> taken(10, 0);
    const int per_class = (l + classes - 1) / classes;
    for (int k = 0; k < train.count && static_cast<int>(rows.size()) < l; ++k) {
      const int c = train.labels[k];
      const bool wanted = problem == "ovo10" || c == 0 || c == 6;
      if (wanted && taken[c] < per_class) {
        rows.push_back(k);
        targets.push_back(problem == "binary" ? (c == 0 ? 1 : -1) : c);
        ++taken[c];
      }
    }
    if (static_cast<int>(rows.size()) < l) {
      std::fprintf(stderr, "only %zu images for %s\n", rows.size(), problem.c_str());
      return 1;
    }
    gram = rbf_gram(train, rows, gamma);
  }
  std::vector<float> narrow;
  if (single) {
    narrow.assign(gram.begin(), gram.end());
    std::vector<double>().swap(gram);
  }
  if (one_cpu) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
      int first = 0;
      while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask)) ++first;
      CPU_ZERO(&mask);
      CPU_SET(first, &mask);
      sched_setaffinity(0, sizeof mask, &mask);
    }
  }
  std::vector<double> params(11, 0.0);
  params[4] = C;
  params[5] = cache_mb;
  params[6] = 1e-3;
  params[10] = 1;
  const pelvandor::HostMatrix inputs[3] = {
      {single ? static_cast<const void*>(narrow.data()) : gram.data(), static_cast<std::size_t>(l),
       static_cast<std::size_t>(l), !single, single, false, false},
      {targets.data(), static_cast<std::size_t>(l), 1, true, false, false, false},
      {params.data(), 1, 11, true, false, false, false}};

  std::printf("# %s, l %d, %s K, cache %g MB, gamma %g, %d CPUs; before the first call the process held %ld MB "
              "(K %.0f MB), pause %g s\n",
              problem.c_str(), l, single ? "single" : "double", cache_mb, gamma, pelvandor::available_cpus(),
              status_kb("VmRSS") / 1024, static_cast<double>(l) * l * (single ? 4 : 8) / 1048576.0, pause);
  if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
  static const char* const phases[pelvandor::phase_count] = {"other",    "pair",   "grad_upd", "columns",
                                                             "grad_bar", "shrink", "rebuild",  "input"};
  std::printf("%4s %8s %10s %9s %8s %9s %9s %5s %8s %8s", "call", "time_s", "minflt", "thp", "compact", "rss_mb", "hwm_mb",
              "nSV", "cache_mb", "misses");
#if defined(PELVANDOR_PROFILE)
  for (const char* name : phases) std::printf(" %8s", name);  // milliseconds of the calling thread
#else
  (void)phases;
#endif
  std::printf("\n");
  std::fflush(stdout);
  for (int c = 1; c <= calls; ++c) {
    // The high-water mark starts from here: what the call adds is its own.
    if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", reset);
      std::fclose(reset);
    }
    const long rss = status_kb("VmRSS");
    const long faults = minor_faults();
    const long long thp = vmstat("thp_fault_alloc"), stalls = vmstat("compact_stall");
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* devnull = std::fopen("/dev/null", "w");
    dup2(fileno(devnull), 1);
    const auto start = std::chrono::steady_clock::now();
    int sv = -1;
    pelvandor::ProfileCounters counters;
    try {
      // The call's state is released inside the timed span, as the entry
      // releases it before it returns.
      pelvandor::CallState state;
      pelvandor::SolverOptions options;
      options.workers = pelvandor::available_cpus();
      options.profile = &counters;
      pelvandor::prepare_model(state, inputs, options);
      sv = state.current_model->sv_count;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "call %d failed: %s\n", c, e.what());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(devnull);
    std::printf("%4d %8.3f %10ld %9lld %8lld %9ld %9ld %5d %8.1f %8llu", c, seconds, minor_faults() - faults,
                vmstat("thp_fault_alloc") - thp, vmstat("compact_stall") - stalls, rss / 1024,
                status_kb("VmHWM") / 1024, sv, static_cast<double>(counters.cache_peak_entries) * 4 / 1048576,
                static_cast<unsigned long long>(counters.cache_misses));
#if defined(PELVANDOR_PROFILE)
    for (auto ns : counters.phase_ns) std::printf(" %8.1f", static_cast<double>(ns) * 1e-6);
#endif
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
