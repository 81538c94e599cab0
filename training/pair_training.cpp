#include "training/pair_training.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/profile.h"
#include "common/threads.h"
#include "gateway/log_info.h"

#if PELVANDOR_HAS_THREADS
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#endif

namespace pelvandor {

namespace {

struct Pair {
  std::int32_t i, j;
};

std::vector<Pair> pair_list(std::int32_t k) {
  std::vector<Pair> pairs;
  for (std::int32_t i = 0; i < k; ++i)
    for (std::int32_t j = i + 1; j < k; ++j) pairs.push_back({i, j});
  return pairs;
}

// Pair (i, j): class i's samples as +1, then class j's as -1.
DecisionFunction train_pair(const ClassGroups& g, Pair pair, const TrainParams& params,
                            const SolverOptions& options) {
  const std::int32_t si = g.starts[pair.i], sj = g.starts[pair.j];
  const std::int32_t ci = g.counts[pair.i], cj = g.counts[pair.j];
  const std::size_t size = static_cast<std::size_t>(ci) + static_cast<std::size_t>(cj);
  Array<double> targets(size, "pair target array");
  Array<std::int32_t> samples(size, "pair sample array");
  for (std::int32_t t = 0; t < ci; ++t) {
    targets[t] = +1.0;
    samples[t] = g.grouped[si + t];
  }
  for (std::int32_t t = 0; t < cj; ++t) {
    targets[ci + t] = -1.0;
    samples[ci + t] = g.grouped[sj + t];
  }
  const TrainingSet pair_set{ci + cj, targets.data(), samples.data(), g.source};
  return train_one(pair_set, params, g.class_C[pair.i], g.class_C[pair.j], options);
}

#if PELVANDOR_HAS_THREADS

// State shared by the workers and the calling thread.
struct PairPool {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::vector<LogCapture> output;
  std::vector<char> done;  // by pair, under the mutex
  std::size_t running = 0;
  std::exception_ptr error;
  std::size_t error_pair = static_cast<std::size_t>(-1);
  ProfileCounters counters;  // merged from the workers
};

thread_local PairPool* worker_pool = nullptr;

// The worker solvers' interrupt check: true once the pool is stopping.
bool pool_stopping() { return worker_pool && worker_pool->stop.load(std::memory_order_relaxed); }

void worker(PairPool& pool, const ClassGroups& g, const std::vector<Pair>& pairs, const TrainParams& params,
            const SolverOptions& options, DecisionFunction* functions) {
  worker_pool = &pool;
  ProfileCounters counters;
  profile_sink() = &counters;
  for (;;) {
    const std::size_t p = pool.next.fetch_add(1);
    if (p >= pairs.size() || pool.stop.load()) break;
    log_capture() = &pool.output[p];
    try {
      functions[p] = train_pair(g, pairs[p], params, options);
    } catch (const Error& e) {
      // A stop asked for by the pool surfaces as an interruption of this
      // pair; it is not an error of its own.
      if (!(pool.stop.load() && std::string(e.identifier()) == "Pelvandor:interrupted")) {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (p < pool.error_pair) {
          pool.error = std::current_exception();
          pool.error_pair = p;
        }
      }
      pool.stop.store(true);
    } catch (...) {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (p < pool.error_pair) {
        pool.error = std::current_exception();
        pool.error_pair = p;
      }
      pool.stop.store(true);
    }
    log_capture() = nullptr;
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.done[p] = 1;
    pool.changed.notify_all();
  }
  profile_sink() = nullptr;
  std::lock_guard<std::mutex> lock(pool.mutex);
  add_counters(pool.counters, counters);
  --pool.running;
  pool.changed.notify_all();
  worker_pool = nullptr;
}

void write_captured(const LogCapture& capture) {
  if (!capture.out.empty()) {
    std::fwrite(capture.out.data(), 1, capture.out.size(), stdout);
    std::fflush(stdout);
  }
  if (!capture.err.empty()) std::fwrite(capture.err.data(), 1, capture.err.size(), stderr);
}

void train_pairs_in_parallel(const ClassGroups& g, const std::vector<Pair>& pairs, const TrainParams& params,
                             const SolverOptions& options, std::size_t workers, DecisionFunction* functions) {
  PairPool pool;
  pool.output.resize(pairs.size());
  pool.done.assign(pairs.size(), 0);
  // The cache budget is the user's bound for the whole call.
  TrainParams shared_params = params;
  shared_params.cache_mb = params.cache_mb / static_cast<double>(workers);
  SolverOptions worker_options = options;
  worker_options.interrupt_pending = pool_stopping;
  worker_options.workers = 1;

  std::vector<std::thread> threads;
  threads.reserve(workers);  // may throw, but before any thread runs
  bool interrupted = false;
  std::size_t written = 0;
  try {
    for (std::size_t w = 0; w < workers; ++w) {
      {
        std::lock_guard<std::mutex> lock(pool.mutex);
        ++pool.running;
      }
      try {
        threads.emplace_back(worker, std::ref(pool), std::cref(g), std::cref(pairs), std::cref(shared_params),
                             std::cref(worker_options), functions);
      } catch (...) {
        std::lock_guard<std::mutex> lock(pool.mutex);
        --pool.running;
        throw;
      }
    }
  } catch (...) {
    // A thread could not be started (no resources, or no memory for its
    // state): the ones started finish the pairs; with none, the calling
    // thread trains them itself below. Leaving here with threads running
    // would end the process.
  }

  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    // Pairs are written in pair order as soon as every earlier one is out.
    while (written < pairs.size() && pool.done[written] && !pool.stop.load()) {
      const LogCapture& capture = pool.output[written];
      lock.unlock();
      write_captured(capture);
      lock.lock();
      ++written;
    }
    if (pool.running == 0) break;
    pool.changed.wait_for(lock, std::chrono::milliseconds(20));
    if (!interrupted && options.interrupt_pending) {
      lock.unlock();
      const bool pending = options.interrupt_pending();
      lock.lock();
      if (pending) {
        interrupted = true;
        pool.stop.store(true);
      }
    }
  }
  lock.unlock();
  for (std::thread& t : threads) t.join();
  if (ProfileCounters* sink = profile_sink()) add_counters(*sink, pool.counters);
  if (pool.error) std::rethrow_exception(pool.error);
  if (interrupted) fail("Pelvandor:interrupted", "Training was interrupted by the user.");
  // Pairs no thread took (none could be started) run here, in order.
  for (std::size_t p = written; p < pairs.size(); ++p) {
    if (pool.done[p]) {
      write_captured(pool.output[p]);
    } else {
      functions[p] = train_pair(g, pairs[p], params, options);
    }
  }
}

#endif

}  // namespace

void train_pairs(const ClassGroups& groups, const TrainParams& params, const SolverOptions& options,
                 DecisionFunction* functions) {
  const std::vector<Pair> pairs = pair_list(groups.k);
  std::size_t workers = options.workers > 1 ? static_cast<std::size_t>(options.workers) : 1;
  if (workers > pairs.size()) workers = pairs.size();
#if PELVANDOR_HAS_THREADS
  if (workers > 1) {
    train_pairs_in_parallel(groups, pairs, params, options, workers, functions);
    return;
  }
#endif
  for (std::size_t p = 0; p < pairs.size(); ++p) functions[p] = train_pair(groups, pairs[p], params, options);
}

}  // namespace pelvandor
