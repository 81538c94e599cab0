#include "training/pair_training.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/log_info.h"
#include "common/profile.h"
#include "common/threads.h"

#if PELVANDOR_HAS_THREADS
#include <condition_variable>
#include <mutex>
#endif

namespace pelvandor {

void pair_classes(std::int32_t k, std::size_t p, std::int32_t& i, std::int32_t& j) {
  // Pairs before class i's first: i k - i (i + 1) / 2; the last i whose
  // first pair is at most p.
  auto first_of = [k](std::size_t c) { return c * static_cast<std::size_t>(k) - c * (c + 1) / 2; };
  std::size_t lo = 0, hi = static_cast<std::size_t>(k) - 1;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (first_of(mid) <= p)
      lo = mid;
    else
      hi = mid;
  }
  if (first_of(hi) <= p) lo = hi;
  i = static_cast<std::int32_t>(lo);
  j = static_cast<std::int32_t>(p - first_of(lo) + lo + 1);
}

namespace {

// Releases a pair's coefficients on every path.
struct AlphaOwner {
  double* alpha = nullptr;
  ~AlphaOwner() { release(alpha); }
};

// Pair (i, j): class i's samples as +1, then class j's as -1; the result
// goes to `keep`, and its coefficients are released.
void train_pair(const ClassGroups& g, std::size_t p, std::int32_t i, std::int32_t j, const TrainParams& params,
                const SolverOptions& options, const RunContext& context, PairKeeper keep) {
  const std::int32_t si = g.starts[i], sj = g.starts[j];
  const std::int32_t ci = g.counts[i], cj = g.counts[j];
  const std::size_t size = static_cast<std::size_t>(ci) + static_cast<std::size_t>(cj);
  AlphaOwner owner;
  DecisionFunction f;
  {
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
    f = train_one(pair_set, params, g.class_C[i], g.class_C[j], options, context);
    owner.alpha = f.alpha;
  }
  keep(p, i, j, &f);
}

// Where a pair trained on a worker thread leaves its lines, its counters
// and its failure until the calling thread takes them, in pair order. Slot
// s serves pairs s, s + W, s + 2 W, ... (W slots): pair p takes it once
// pair p - W has been written.
struct PairSlot {
  LogCapture output;
  ProfileCounters counters;
  std::exception_ptr error;  // a failure of the pair's own
  std::atomic<std::size_t> done{0};  // p + 1 once pair p has finished here
};

struct PairRun {
  std::size_t pairs = 0;
  std::size_t window = 1;
  std::unique_ptr<PairSlot[]> slots;
  std::atomic<bool> stop{false};
  bool interrupted = false;
  std::size_t written = 0;                 // the calling thread's own count
  std::atomic<std::size_t> published{0};   // `written`, as the pairs read it
  std::atomic<int> waiters{0};
  std::size_t first_error = 0;  // pair + 1 of the earliest failure seen, 0 for none
#if PELVANDOR_HAS_THREADS
  std::mutex mutex;
  std::condition_variable room;  // a slot freed, or the run stopped
#endif

  PairSlot& slot(std::size_t p) { return slots[p % window]; }

  // Wakes the pairs waiting for a slot (after `published` or `stop`
  // changed).
  void wake() {
#if PELVANDOR_HAS_THREADS
    if (waiters.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    room.notify_all();
#endif
  }
  void halt() {
    stop.store(true);
    wake();
  }
  // Until pair p's slot is free, or the run stops. Without threads the
  // pairs run in order on the calling thread, which writes each before the
  // next starts: a slot is always free.
  void wait_for_slot(std::size_t p) {
    if (p < window) return;
    auto free = [&] { return published.load() > p - window || stop.load(); };
    if (free()) return;
#if PELVANDOR_HAS_THREADS
    waiters.fetch_add(1);
    {
      std::unique_lock<std::mutex> lock(mutex);
      room.wait(lock, free);
    }
    waiters.fetch_sub(1);
#endif
  }
};

bool run_stopping(void* run) { return static_cast<PairRun*>(run)->stop.load(std::memory_order_relaxed); }

}  // namespace

std::size_t capture_bytes() { return sizeof(PairSlot); }

// At most as many pairs as threads. Pairs over feature rows each hold a
// copy of their samples' rows: as many are trained at once as keep those
// copies within the rows of the whole set (or of the largest pair), so the
// call holds at most one copy of its data; the CPUs left over go inside
// the pairs. The largest m pairs are pairs of the largest m + 1 classes (a
// pair with any other class has at least m pairs among those as large as
// itself), so only those are looked at.
std::size_t lanes_within(const std::vector<std::int64_t>& sizes, std::size_t most, std::int64_t room) {
  std::size_t lanes = 0;
  std::int64_t held = 0;
  while (lanes < most && lanes < sizes.size() && held + sizes[lanes] <= room) held += sizes[lanes++];
  return lanes < 1 ? 1 : lanes;
}

PairsAtOnce pairs_at_once(std::int32_t k, const std::int32_t* counts, bool over_features, int capacity) {
  PairsAtOnce at_once;
  const std::size_t kn = k > 1 ? static_cast<std::size_t>(k) : 0;
  const std::size_t pairs = kn > 1 ? checked_product(kn, kn - 1, "pair list") / 2 : 0;
  const std::size_t threads = capacity > 1 ? static_cast<std::size_t>(capacity) : 1;
  const bool beside = pairs > 1 && threads > 1;
  const std::size_t most = beside ? std::min(pairs, threads) : std::min<std::size_t>(pairs, 1);
  std::vector<std::int64_t> sizes(counts, counts + kn);
  std::int64_t total = 0;
  for (std::int64_t c : sizes) total += c;
  const std::size_t top = std::min(sizes.size(), most + 1);
  std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(top), sizes.end(),
                    [](std::int64_t a, std::int64_t b) { return a > b; });
  for (std::size_t a = 0; a < top; ++a)
    for (std::size_t b = a + 1; b < top; ++b) at_once.largest.push_back(sizes[a] + sizes[b]);
  std::sort(at_once.largest.begin(), at_once.largest.end(), [](std::int64_t a, std::int64_t b) { return a > b; });
  at_once.count = most;
  if (beside && over_features)
    at_once.count = lanes_within(at_once.largest, most, std::max(total, at_once.largest[0]));
  at_once.largest.resize(at_once.count);
  at_once.captures = beside ? std::min(pairs, pair_window) : 0;
  return at_once;
}

namespace {

void train_pairs_beside(const ClassGroups& g, std::size_t n, const TrainParams& params,
                        const SolverOptions& options, const RunContext& call_context, WorkerPool& pool,
                        PairKeeper keep) {
  PairRun run;
  run.pairs = n;
  const bool over_features = params.kernel_code != matrix && g.source->features;
  const PairsAtOnce plan = pairs_at_once(g.k, g.counts, over_features, pool.capacity());
  run.window = plan.captures;
  run.slots.reset(new PairSlot[run.window]);
  // The cache budget is the user's bound for the whole call: the pairs
  // trained at once share it.
  TrainParams shared_params = params;
  const std::size_t at_once = plan.count;
  const std::size_t lanes = at_once;
  const bool in_lanes = at_once < std::min(n, static_cast<std::size_t>(pool.capacity()));
  shared_params.cache_mb = params.cache_mb / static_cast<double>(at_once);

  auto task = [&](std::size_t p, Team& team) {
    run.wait_for_slot(p);
    if (run.stop.load()) return;  // nothing of this pair is written
    PairSlot& slot = run.slot(p);
    RunContext context;
    context.capture = &slot.output;
    context.profile = call_context.profile ? &slot.counters : nullptr;
    context.interrupt_pending = run_stopping;
    context.interrupt_state = &run;
    context.team = &team;
    try {
      std::int32_t i, j;
      pair_classes(g.k, p, i, j);
      train_pair(g, p, i, j, shared_params, options, context, keep);
    } catch (const Error& e) {
      // A stop asked for by the run surfaces as an interruption of this
      // pair; it is not an error of its own.
      if (!(run.stop.load() && std::string(e.identifier()) == "Pelvandor:interrupted"))
        slot.error = std::current_exception();
      run.halt();
    } catch (...) {
      slot.error = std::current_exception();
      run.halt();
    }
    slot.done.store(p + 1, std::memory_order_release);
  };
  // The lines of consecutive pairs go out together (one write and flush),
  // up to a pair that printed to standard error, which goes out on its own
  // so that the two streams keep their order.
  LogCapture batch;
  auto write_batch = [&] {
    if (batch.out.empty()) return;
    log_captured(call_context, batch);
    batch.out.clear();
  };
  auto waiting = [&] {
    // Pairs are written in pair order as soon as every earlier one is out.
    const std::size_t before = run.written;
    while (run.written < n && run.slot(run.written).done.load(std::memory_order_acquire) == run.written + 1 &&
           !run.stop.load()) {
      PairSlot& slot = run.slot(run.written);
      if (slot.output.err.empty()) {
        batch.out += slot.output.out;
      } else {
        write_batch();
        log_captured(call_context, slot.output);
      }
      if (call_context.profile) {
        add_counters(*call_context.profile, slot.counters);
        slot.counters = ProfileCounters();
      }
      slot.output = LogCapture();
      ++run.written;
      if (batch.out.size() > 65536) write_batch();
    }
    write_batch();
    if (run.written != before) {
      run.published.store(run.written);
      run.wake();
    }
    if (!run.interrupted && call_context.interrupted()) {
      run.interrupted = true;
      run.halt();
    }
  };
  if (in_lanes) {
    // Each lane trains the next pair not yet taken, in pair order; the
    // threads beyond the lanes help inside the lanes' pairs.
    std::atomic<std::size_t> next{0};
    auto lane = [&](std::size_t, Team& team) {
      for (std::size_t p = next.fetch_add(1); p < n; p = next.fetch_add(1)) task(p, team);
    };
    pool.run_beside(lanes, lane, waiting);
  } else {
    pool.run_beside(n, task, waiting);
  }
  // The earliest pair that failed of its own; every pair after the last
  // written one still has its slot.
  for (std::size_t p = run.written; p < n && p < run.written + run.window; ++p) {
    PairSlot& slot = run.slot(p);
    if (slot.done.load() == p + 1 && slot.error) std::rethrow_exception(slot.error);
  }
  if (run.interrupted) fail("Pelvandor:interrupted", "Training was interrupted by the user.");
  for (; run.written < n; ++run.written) {
    PairSlot& slot = run.slot(run.written);
    log_captured(call_context, slot.output);
    if (call_context.profile) add_counters(*call_context.profile, slot.counters);
  }
}

}  // namespace

void train_pairs(const ClassGroups& groups, const TrainParams& params, const SolverOptions& options,
                 const RunContext& context, WorkerPool& pool, PairKeeper keep) {
  const std::size_t k = groups.k > 1 ? static_cast<std::size_t>(groups.k) : 0;
  const std::size_t pairs = k > 1 ? checked_product(k, k - 1, "pair list") / 2 : 0;
  if (pairs > 1 && pool.capacity() > 1) {
    train_pairs_beside(groups, pairs, params, options, context, pool, keep);
    return;
  }
  // One pair, or one CPU: the calling thread trains, helped inside the
  // pairs by the pool's threads.
  std::size_t p = 0;
  for (std::int32_t i = 0; i < groups.k; ++i) {
    for (std::int32_t j = i + 1; j < groups.k; ++j, ++p) {
      auto task = [&](std::size_t, Team& team) {
        RunContext inner = context;
        inner.team = &team;
        train_pair(groups, p, i, j, params, options, inner, keep);
      };
      pool.run(1, task);
    }
  }
}

}  // namespace pelvandor
