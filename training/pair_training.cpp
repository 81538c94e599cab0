#include "training/pair_training.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/log_info.h"
#include "common/profile.h"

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
                            const SolverOptions& options, const RunContext& context) {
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
  return train_one(pair_set, params, g.class_C[pair.i], g.class_C[pair.j], options, context);
}

// The pairs on the pool's threads while the calling thread writes their
// lines in pair order and polls the host's interrupt.
struct PairRun {
  std::vector<LogCapture> output;
  std::vector<ProfileCounters> counters;
  std::vector<std::exception_ptr> errors;  // by pair: a failure of its own
  std::unique_ptr<std::atomic<bool>[]> done;
  std::atomic<bool> stop{false};
  bool interrupted = false;
  std::size_t written = 0;
};

// Pairs over feature rows each hold a copy of their samples' rows: as many
// are trained at once as keep those copies within the rows of the whole
// set (or of the largest pair), so the call holds at most one copy of its
// data; the CPUs left over go inside the pairs. Any other source: no bound.
std::size_t feature_lanes(const ClassGroups& g, const std::vector<Pair>& pairs, const TrainParams& params,
                          std::size_t most) {
  if (params.kernel_code == matrix || !g.source->features) return most;
  std::vector<std::int64_t> sizes;
  std::int64_t total = 0;
  for (std::int32_t c = 0; c < g.k; ++c) total += g.counts[c];
  for (const Pair& p : pairs) sizes.push_back(static_cast<std::int64_t>(g.counts[p.i]) + g.counts[p.j]);
  std::sort(sizes.begin(), sizes.end(), [](std::int64_t a, std::int64_t b) { return a > b; });
  const std::int64_t room = sizes.empty() || sizes[0] < total ? total : sizes[0];
  std::size_t lanes = 0;
  std::int64_t held = 0;
  while (lanes < sizes.size() && lanes < most && held + sizes[lanes] <= room) held += sizes[lanes++];
  return lanes < 1 ? 1 : lanes;
}

bool run_stopping(void* run) { return static_cast<PairRun*>(run)->stop.load(std::memory_order_relaxed); }

void train_pairs_beside(const ClassGroups& g, const std::vector<Pair>& pairs, const TrainParams& params,
                        const SolverOptions& options, const RunContext& call_context, WorkerPool& pool,
                        DecisionFunction* functions) {
  const std::size_t n = pairs.size();
  PairRun run;
  run.output.resize(n);
  run.counters.resize(n);
  run.errors.resize(n);
  run.done.reset(new std::atomic<bool>[n]);
  for (std::size_t p = 0; p < n; ++p) run.done[p].store(false);
  // The cache budget is the user's bound for the whole call: the pairs
  // trained at once share it.
  TrainParams shared_params = params;
  std::size_t at_once = n < static_cast<std::size_t>(pool.capacity()) ? n : pool.capacity();
  const std::size_t lanes = feature_lanes(g, pairs, params, at_once);
  const bool in_lanes = lanes < at_once;
  if (in_lanes) at_once = lanes;
  shared_params.cache_mb = params.cache_mb / static_cast<double>(at_once);

  auto task = [&](std::size_t p, Team& team) {
    RunContext context;
    context.capture = &run.output[p];
    context.profile = call_context.profile ? &run.counters[p] : nullptr;
    context.interrupt_pending = run_stopping;
    context.interrupt_state = &run;
    context.team = &team;
    if (!run.stop.load()) {
      try {
        functions[p] = train_pair(g, pairs[p], shared_params, options, context);
      } catch (const Error& e) {
        // A stop asked for by the run surfaces as an interruption of this
        // pair; it is not an error of its own.
        if (!(run.stop.load() && std::string(e.identifier()) == "Pelvandor:interrupted"))
          run.errors[p] = std::current_exception();
        run.stop.store(true);
      } catch (...) {
        run.errors[p] = std::current_exception();
        run.stop.store(true);
      }
    }
    run.done[p].store(true, std::memory_order_release);
  };
  auto waiting = [&] {
    // Pairs are written in pair order as soon as every earlier one is out.
    while (run.written < n && run.done[run.written].load(std::memory_order_acquire) && !run.stop.load())
      log_captured(call_context, run.output[run.written++]);
    if (!run.interrupted && call_context.interrupted()) {
      run.interrupted = true;
      run.stop.store(true);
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
  if (call_context.profile)
    for (const ProfileCounters& c : run.counters) add_counters(*call_context.profile, c);
  for (std::size_t p = 0; p < n; ++p)
    if (run.errors[p]) std::rethrow_exception(run.errors[p]);
  if (run.interrupted) fail("Pelvandor:interrupted", "Training was interrupted by the user.");
  for (; run.written < n; ++run.written) log_captured(call_context, run.output[run.written]);
}

}  // namespace

void train_pairs(const ClassGroups& groups, const TrainParams& params, const SolverOptions& options,
                 const RunContext& context, WorkerPool& pool, DecisionFunction* functions) {
  const std::vector<Pair> pairs = pair_list(groups.k);
  if (pairs.size() > 1 && pool.capacity() > 1) {
    train_pairs_beside(groups, pairs, params, options, context, pool, functions);
    return;
  }
  // One pair, or one CPU: the calling thread trains, helped inside the
  // pairs by the pool's threads.
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    auto task = [&](std::size_t, Team& team) {
      RunContext inner = context;
      inner.team = &team;
      functions[p] = train_pair(groups, pairs[p], params, options, inner);
    };
    pool.run(1, task);
  }
}

}  // namespace pelvandor
