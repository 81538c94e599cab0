// The training benchmark: Fashion-MNIST RBF Gram matrices of the sizes users
// have, trained through the host-free entry path, each run in a child
// process so its peak memory is its own. Prints one table of run figures,
// one of phase times (when built with the profiled core) and the floor.
//
//   pelvandor_bench [--sizes 2000,5000,10000] [--cache MB] [--only NAME] [--repeat N]
//                   [--scaling] [--threads] [--workers N,N,...] [--single]
//
// --workers: the CPUs a call may use, one run of every problem per figure
// (default 1, the sequential path; "all" is every CPU of this process);
// --scaling: the 10-class problem at l = 1000 ... 20000 with fitted growth
// exponents; --threads: the binary, regression, one_class and 10-class
// problems at l = 5000, 10000 and 20000 on 1, 2, 4, 8 and all CPUs, with
// the speed-up over the first figure; --single: hand the Gram matrix over
// in single precision.
//
// Memory: extra/K is the call's peak resident memory beyond what the
// process held before it (the Gram matrix among it), over the Gram
// matrix's bytes; cache/K is what the column caches held at most (summed
// over the problems of a call); nocache/K the difference, the call's memory
// apart from its cache.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process_status.h"
#include "common/profile.h"
#include "common/threads.h"
#include "vector/vector_path.h"
#include "fashion_mnist.h"
#include "floor.h"
#include "gateway/call_state.h"
#include "gateway/run_call.h"
#include "gram.h"

namespace {

using namespace bench;

struct Scenario {
  std::string name;
  int formulation;
  int l;
  std::vector<int> classes;  // empty: all ten
  std::vector<int> positive;  // non-empty: two classes, these labelled +1 and the others -1
};

struct Figures {
  double seconds = 0;        // the second call of the child process
  double first_seconds = 0;  // its first call
  std::uint64_t passes = 0, active_sum = 0, hits = 0, misses = 0, computed = 0;
  std::uint64_t phase_ns[pelvandor::phase_count] = {};
  std::uint64_t cache_peak_entries = 0;
  long rss_before_kb = 0, peak_kb = 0;
  int sv = 0;
  bool failed = false;
};

std::vector<int> pick_rows(const Images& im, int l, const std::vector<int>& classes) {
  std::vector<int> wanted = classes;
  if (wanted.empty())
    for (int c = 0; c < 10; ++c) wanted.push_back(c);
  std::vector<int> rows;
  std::vector<int> taken(10, 0);
  const int per_class = (l + static_cast<int>(wanted.size()) - 1) / static_cast<int>(wanted.size());
  for (int k = 0; k < im.count && static_cast<int>(rows.size()) < l; ++k) {
    const int c = im.labels[k];
    bool want = false;
    for (int w : wanted) want = want || w == c;
    if (want && taken[c] < per_class) {
      rows.push_back(k);
      ++taken[c];
    }
  }
  return rows;
}

int workers_option = 1;
bool single_option = false;

using bench::status_kb;

Figures run_child(const Scenario& s, const std::vector<double>& gram, const std::vector<double>& targets,
                  double cache_mb) {
  const int l = s.l;
  std::vector<double> params(11, 0.0);
  params[4] = 10;   // C
  params[5] = cache_mb;
  params[6] = 1e-3;
  params[7] = s.formulation;
  params[8] = 0.1;  // nu
  params[9] = 0.05; // epsilon
  params[10] = 1;
  // The single-precision copy is made before the call, so it belongs to
  // what the process held before, like a host's matrix.
  std::vector<float> narrow;
  if (single_option) narrow.assign(gram.begin(), gram.end());
  const pelvandor::HostMatrix inputs[3] = {
      {single_option ? static_cast<const void*>(narrow.data()) : gram.data(), static_cast<std::size_t>(l),
       static_cast<std::size_t>(l), !single_option, single_option, false, false},
      {targets.data(), static_cast<std::size_t>(l), 1, true, false, false, false},
      {params.data(), 1, 11, true, false, false, false}};
  Figures f;
  pelvandor::ProfileCounters counters;
  std::fflush(stdout);
  const int saved = dup(1);
  FILE* devnull = std::fopen("/dev/null", "w");
  dup2(fileno(devnull), 1);
  // A host wrote its K itself, so K's pages are in its page tables; this
  // forked child's are not until it touches them (here, a virtual machine
  // then maps each 4 KB again: 0.14 s for 800 MB), which is no part of a
  // call: K is read once first.
  {
    const unsigned char* bytes = static_cast<const unsigned char*>(inputs[0].data);
    const std::size_t size = static_cast<std::size_t>(l) * l * (single_option ? 4 : 8);
    unsigned sum = 0;
    for (std::size_t at = 0; at < size; at += 4096) sum += bytes[at];
    if (sum == 1) std::fputc(' ', stderr);  // keeps the reads
  }
  // The high-water mark starts from here: what the call adds is its own.
  // Free heap pages the parent left resident would hide what the call
  // takes, so they are given back first.
  malloc_trim(0);
  if (FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", reset);
    std::fclose(reset);
  }
  f.rss_before_kb = status_kb("VmRSS");
  // The child's first call (a user's first training in a session: its
  // memory is new to the process) and the call after it, which is timed
  // and counted.
  for (int call = 0; call < 2; ++call) {
    const auto start = std::chrono::steady_clock::now();
    try {
      pelvandor::CallState state;
      pelvandor::SolverOptions options;
      options.workers = workers_option;
      if (call == 1) options.profile = &counters;
      pelvandor::prepare_model(state, inputs, options);
      f.sv = state.current_model->sv_count;
    } catch (const std::exception& e) {
      f.failed = true;
    }
    (call == 0 ? f.first_seconds : f.seconds) =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  f.peak_kb = status_kb("VmHWM");
  std::fflush(stdout);
  dup2(saved, 1);
  f.passes = counters.passes;
  f.active_sum = counters.active_sum;
  f.hits = counters.cache_hits;
  f.misses = counters.cache_misses;
  f.computed = counters.computed_entries;
  f.cache_peak_entries = counters.cache_peak_entries;
  std::memcpy(f.phase_ns, counters.phase_ns, sizeof f.phase_ns);
  return f;
}

Figures run_isolated(const Scenario& s, const std::vector<double>& gram, const std::vector<double>& targets,
                     double cache_mb) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) std::exit(1);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    Figures f = run_child(s, gram, targets, cache_mb);
    if (write(pipe_fd[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
    _exit(0);
  }
  close(pipe_fd[1]);
  Figures f;
  if (read(pipe_fd[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.failed = true;
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

std::vector<int> parse_list(const char* text) {
  std::vector<int> v;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::atoi(item.c_str()));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {2000, 5000, 10000};
  double cache_mb = 4000;
  std::string only;
  int repeat = 1;
  bool scaling = false;
  bool threads = false;
  std::vector<int> worker_counts = {1};
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--sizes" && a + 1 < argc) sizes = parse_list(argv[++a]);
    else if (arg == "--cache" && a + 1 < argc) cache_mb = std::atof(argv[++a]);
    else if (arg == "--only" && a + 1 < argc) only = argv[++a];
    else if (arg == "--repeat" && a + 1 < argc) repeat = std::atoi(argv[++a]);
    else if (arg == "--scaling") scaling = true;
    else if (arg == "--threads") threads = true;
    else if (arg == "--workers" && a + 1 < argc) {
      const std::string list = argv[++a];
      worker_counts.clear();
      for (const char* p = list.c_str(); *p;) {
        const char* comma = std::strchr(p, ',');
        const std::string item = comma ? std::string(p, comma) : std::string(p);
        worker_counts.push_back(item == "all" ? pelvandor::available_cpus() : std::atoi(item.c_str()));
        if (!comma) break;
        p = comma + 1;
      }
    }
    else if (arg == "--single") single_option = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--sizes 2000,5000,10000] [--cache MB] [--only NAME] [--repeat N] [--scaling] [--threads] "
                   "[--workers N,N,...] [--single]\n",
                   argv[0]);
      return 2;
    }
  }
  const Images train = load_fashion_mnist(default_folder, "train");

  std::vector<Scenario> scenarios;
  if (scaling) {
    if (sizes == std::vector<int>{2000, 5000, 10000}) sizes = {1000, 2000, 5000, 10000, 20000};
    for (int l : sizes) scenarios.push_back({"ovo-10", 0, l, {}, {}});
  }
  if (threads) {
    if (sizes == std::vector<int>{2000, 5000, 10000}) sizes = {5000, 10000, 20000};
    if (worker_counts == std::vector<int>{1}) worker_counts = {1, 2, 4, 8, pelvandor::available_cpus()};
    for (int l : sizes) {
      if (l <= 12000) scenarios.push_back({"binary-0v6", 0, l, {0, 6}, {}});
      scenarios.push_back({"binary-tops", 0, l, {}, {0, 2, 4, 6}});
      scenarios.push_back({"eps-svr", 3, l, {}, {}});
      scenarios.push_back({"one-class-mix", 2, l, {}, {}});
      scenarios.push_back({"ovo-10", 0, l, {}, {}});
    }
  }
  for (int l : scaling || threads ? std::vector<int>{} : sizes) {
    scenarios.push_back({"binary-0v6", 0, l, {0, 6}, {}});
    scenarios.push_back({"binary-7v9", 0, l, {7, 9}, {}});
    scenarios.push_back({"ovo-10", 0, l, {}, {}});
    if (l <= 10000) scenarios.push_back({"eps-svr", 3, l, {}, {}});
    if (l <= 5000) scenarios.push_back({"one-class", 2, l, {2}, {}});  // 6000 pullovers in all
  }
#if defined(PELVANDOR_PROFILE)
  std::printf("# profiled build: phase timers on (wall times include their cost)\n");
#endif
  std::printf("# %d CPUs here, cache %g MB, Gram matrix in %s precision, vector path %s\n",
              pelvandor::available_cpus(), cache_mb, single_option ? "single" : "double",
              pelvandor::vector_path_name(pelvandor::vector_path()));
  std::printf("%-13s %6s %4s %8s %8s %7s %9s %11s %9s %8s %8s %9s %10s %8s %8s %9s %5s\n", "problem", "l", "cpus",
              "first_s", "time_s", "speedup", "passes", "active_sum", "ns/entry", "floor", "ratio", "hits", "misses", "extra/K", "cache/K",
              "nocache/K", "nSV");
  std::map<std::string, Figures> profiled;
  std::vector<std::array<double, 3>> fits;  // log l, log seconds, log bytes
  for (const Scenario& s : scenarios) {
    if (!only.empty() && s.name != only) continue;
    const std::vector<int> rows = pick_rows(train, s.l, s.classes);
    const double gamma = typical_gamma(train, rows);
    const std::vector<double> gram = rbf_gram(train, rows, gamma);
    std::vector<double> targets(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (s.formulation == 3) {  // regression: the image's mean intensity
        double sum = 0;
        for (int p = 0; p < train.pixels; ++p) sum += train.values[static_cast<std::size_t>(rows[k]) * train.pixels + p];
        targets[k] = sum / train.pixels;
      } else if (!s.positive.empty()) {
        bool positive = false;
        for (int c : s.positive) positive = positive || c == train.labels[rows[k]];
        targets[k] = positive ? 1 : -1;
      } else {
        targets[k] = train.labels[rows[k]];
      }
    }
    double first_seconds = 0;
    for (std::size_t w = 0; w < worker_counts.size(); ++w) {
    workers_option = worker_counts[w];
    Figures best;
    std::vector<double> firsts;
    for (int r = 0; r < repeat; ++r) {
      Figures f = run_isolated(s, gram, targets, cache_mb);
      firsts.push_back(f.first_seconds);
      if (r == 0 || f.seconds < best.seconds) best = f;
    }
    std::sort(firsts.begin(), firsts.end());
    const double first_median = firsts[firsts.size() / 2];
    if (w == 0) first_seconds = best.seconds;
    const double gram_kb = static_cast<double>(s.l) * s.l * (single_option ? 4 : 8) / 1024;
    const double extra_kb = static_cast<double>(best.peak_kb - best.rss_before_kb);
    const double cache_kb = static_cast<double>(best.cache_peak_entries) * 4 / 1024;
    const double ns_entry = best.active_sum ? best.seconds * 1e9 / best.active_sum : 0;
    const int mean_active = best.passes ? static_cast<int>(best.active_sum / best.passes) : 0;
    const double floor = floor_ns_per_entry(mean_active, std::min<std::uint64_t>(best.passes, 20000), 200);
    std::printf("%-13s %6d %4d %8.3f %8.3f %7.2f %9llu %11llu %9.3f %8.3f %8.2f %9llu %10llu %8.3f %8.3f %9.3f %5d%s\n",
                s.name.c_str(), s.l, workers_option, first_median, best.seconds, best.seconds > 0 ? first_seconds / best.seconds : 0,
                static_cast<unsigned long long>(best.passes),
                static_cast<unsigned long long>(best.active_sum), ns_entry, floor, floor > 0 ? ns_entry / floor : 0,
                static_cast<unsigned long long>(best.hits), static_cast<unsigned long long>(best.misses),
                extra_kb / gram_kb, cache_kb / gram_kb, (extra_kb - cache_kb) / gram_kb, best.sv,
                best.failed ? " FAILED" : "");
    std::fflush(stdout);
    profiled[s.name + "/" + std::to_string(s.l) + (worker_counts.size() > 1 ? "/" + std::to_string(workers_option) : "")] =
        best;
    fits.push_back({std::log(static_cast<double>(s.l)), std::log(best.seconds), std::log(best.peak_kb * 1024.0)});
    }
  }
  if (scaling && fits.size() >= 2) {
    // Least-squares slopes of log time and log peak memory against log l.
    auto slope = [&](int which) {
      double mx = 0, my = 0;
      for (const auto& f : fits) {
        mx += f[0];
        my += f[static_cast<std::size_t>(which)];
      }
      mx /= fits.size();
      my /= fits.size();
      double sxy = 0, sxx = 0;
      for (const auto& f : fits) {
        sxy += (f[0] - mx) * (f[static_cast<std::size_t>(which)] - my);
        sxx += (f[0] - mx) * (f[0] - mx);
      }
      return sxy / sxx;
    };
    std::printf("\ngrowth exponents over l: time %.2f, peak memory %.2f\n", slope(1), slope(2));
  }
#if defined(PELVANDOR_PROFILE)
  // Pass cost: the per-pass work (pair choice, gradient update and the
  // step's own arithmetic) per (pass x active variable), against the floor.
  static const char* const names[pelvandor::phase_count] = {"other",    "pair",    "grad_upd", "columns",
                                                            "grad_bar", "shrink",  "rebuild",  "input"};
  std::printf("\nphase times, percent of the call; pass cost in ns per (pass x active variable)\n%-18s", "problem");
  for (const char* n : names) std::printf(" %8s", n);
  std::printf(" %9s %7s %6s\n", "pass_ns", "floor", "ratio");
  for (const auto& [name, f] : profiled) {
    double total = 0;
    for (auto ns : f.phase_ns) total += static_cast<double>(ns);
    std::printf("%-18s", name.c_str());
    for (auto ns : f.phase_ns) std::printf(" %7.1f%%", total > 0 ? 100.0 * ns / total : 0);
    const double pass_ns = static_cast<double>(f.phase_ns[pelvandor::phase_other] + f.phase_ns[pelvandor::phase_pair_choice] +
                                               f.phase_ns[pelvandor::phase_gradient_update]);
    const double per_entry = f.active_sum ? pass_ns / f.active_sum : 0;
    const int mean_active = f.passes ? static_cast<int>(f.active_sum / f.passes) : 0;
    const double floor = floor_ns_per_entry(mean_active, std::min<std::uint64_t>(f.passes, 20000), 200);
    std::printf(" %9.3f %7.3f %6.2f\n", per_entry, floor, floor > 0 ? per_entry / floor : 0);
  }
#endif
  return 0;
}
