// pool_latency: what it costs to hand one short loop to the other cores and
// gather the results, the step a solver pass shares at every iteration.
//
//   pool_latency [--jobs N] [--length L]
//
// For 2, 4, 8 and all CPUs of the process it times, per job:
//   spin   the least there is: the caller bumps a counter in one cache line,
//          every other thread spins on it and answers in a line of its own,
//          the caller waits for every answer;
//   empty  WorkerPool's Team::parallel_for with one run per member and an
//          empty body (the pool's own cost: the posted job, the claims, the
//          results);
//   loop   a pass over L variables (default 3600, the active set of the
//          binary benchmark problem): the gradient update from two columns
//          fused with the next pair's choice, in runs whose data stays in
//          their members' caches, and the runs' choices merged;
// and the same pass on the calling thread alone. Each figure is taken after
// as many jobs again have run, so that the threads have settled on their
// CPUs. Times are in microseconds: the median and the mean.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <cstdint>
#include <vector>

#include "common/threads.h"
#include "common/worker_pool.h"
#include "vector/pass.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PAUSE() _mm_pause()
#else
#define PAUSE() ((void)0)
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
  double median = 0, mean = 0;
};

// Times `jobs` calls of job() after as many unmeasured ones.
template <class Job>
Figure time_jobs(int jobs, Job&& job) {
  for (int k = 0; k < jobs; ++k) job();
  std::vector<double> us(static_cast<std::size_t>(jobs));
  for (int k = 0; k < jobs; ++k) {
    const auto t0 = Clock::now();
    job();
    us[static_cast<std::size_t>(k)] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  }
  Figure f;
  for (double u : us) f.mean += u;
  f.mean /= jobs;
  std::nth_element(us.begin(), us.begin() + jobs / 2, us.end());
  f.median = us[static_cast<std::size_t>(jobs / 2)];
  return f;
}

struct alignas(64) Line {
  std::atomic<long> value{0};
};

Figure spin_barrier(int threads, int jobs) {
  Line go;
  std::vector<Line> answer(static_cast<std::size_t>(threads));
  std::vector<std::thread> helpers;
  for (int h = 1; h < threads; ++h)
    helpers.emplace_back([&, h] {
      long seen = 0;
      for (;;) {
        long k;
        while ((k = go.value.load(std::memory_order_acquire)) == seen) PAUSE();
        if (k < 0) return;
        seen = k;
        answer[static_cast<std::size_t>(h)].value.store(k, std::memory_order_release);
      }
    });
  long job = 0;
  const Figure f = time_jobs(jobs, [&] {
    go.value.store(++job, std::memory_order_release);
    for (int h = 1; h < threads; ++h)
      while (answer[static_cast<std::size_t>(h)].value.load(std::memory_order_acquire) != job) PAUSE();
  });
  go.value.store(-1, std::memory_order_release);
  for (std::thread& t : helpers) t.join();
  return f;
}

// Runs measure(team) on a team of `threads` members (or as many as joined
// within a second).
template <class Measure>
int with_team(int threads, Measure&& measure) {
  pelvandor::WorkerPool pool(threads);
  int members = 1;
  auto task = [&](std::size_t, pelvandor::Team& team) {
    team.invite(1 << 30, threads - 1);
    const auto start = Clock::now();
    while (team.size() < threads && Clock::now() - start < std::chrono::seconds(1)) std::this_thread::yield();
    members = team.size();
    measure(team);
  };
  pool.run(1, task);
  return members;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 100000;
  int length = 3600;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--jobs" && a + 1 < argc) jobs = std::max(1, std::atoi(argv[++a]));
    else if (arg == "--length" && a + 1 < argc) length = std::max(16, std::atoi(argv[++a]));
    else {
      std::fprintf(stderr, "Usage: pool_latency [--jobs N] [--length L]\n");
      return 2;
    }
  }
  const int cpus = pelvandor::available_cpus();
  const std::size_t n = static_cast<std::size_t>(length);
  std::vector<double> grad(n);
  std::vector<float> col_i(n), col_j(n);
  std::vector<std::int8_t> signs(n);
  std::vector<std::uint8_t> status(n, 2);  // every variable between its bounds
  for (std::size_t t = 0; t < n; ++t) {
    grad[t] = -1.0 + 1e-6 * static_cast<double>(t % 97);
    col_i[t] = 0.5f + 1e-3f * static_cast<float>(t % 13);
    col_j[t] = 0.25f + 1e-3f * static_cast<float>(t % 7);
    signs[t] = t % 2 ? 1 : -1;
  }
  // The pass's own loop: the gradient update with the next pair's choice,
  // each run's choice left where the owner gathers them.
  pelvandor::Team* team_now = nullptr;
  pelvandor::Selection own{};
  auto loop = [&](int run, std::int32_t begin, std::int32_t end) {
    auto* out = team_now ? static_cast<pelvandor::Selection*>(team_now->run_result(run)) : &own;
    *out = pelvandor::update_and_select(2, grad.data(), col_i.data(), col_j.data(), 1e-12, -1e-12, signs.data(),
                                       status.data(), begin, end);
  };
  auto nothing = [](int, std::int32_t, std::int32_t) {};

  const Figure alone = time_jobs(jobs, [&] { loop(0, 0, length); });
  std::printf("# %d CPUs; %d jobs each after %d more; microseconds per job, median / mean\n", cpus, jobs, jobs);
  std::printf("pass over %d on the calling thread alone: %.3f / %.3f (choice %d, %d)\n", length, alone.median,
              alone.mean, own.index[0], own.index[1]);
  std::printf("%7s %8s %17s %17s %17s\n", "threads", "members", "spin", "empty", "loop");
  std::vector<int> counts;
  for (int t : {2, 4, 8})
    if (t < cpus) counts.push_back(t);
  if (cpus >= 2) counts.push_back(cpus);
  for (int t : counts) {
    const Figure spin = spin_barrier(t, jobs);
    Figure empty, shared;
    const int members = with_team(t, [&](pelvandor::Team& team) {
      const int runs = team.size();
      empty = time_jobs(jobs, [&] { team.parallel_for(0, 16 * runs, 16, nothing); });
      team_now = &team;
      shared = time_jobs(jobs, [&] {
        const int done = team.parallel_for(0, length, std::max(16, length / runs), loop);
        own = *static_cast<pelvandor::Selection*>(team.run_result(0));
        for (int r = 1; r < done; ++r)
          pelvandor::merge_later(own, *static_cast<pelvandor::Selection*>(team.run_result(r)), 2);
      });
      team_now = nullptr;
    });
    std::printf("%7d %8d %8.3f / %6.3f %8.3f / %6.3f %8.3f / %6.3f\n", t, members, spin.median, spin.mean,
                empty.median, empty.mean, shared.median, shared.mean);
  }
  return 0;
}
