#include "gateway/memory_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/system_memory.h"
#include "kernel/column_store.h"
#include "kernel/feature_rows.h"
#include "solver/workspace.h"
#include "training/class_table.h"
#include "training/pair_training.h"
#include "training/probability.h"
#include "training/train_model.h"

namespace pelvandor {

namespace {

constexpr double block = block_overhead_bytes;

// An array of `count` elements of `size` bytes, as the allocator holds it.
double array(double count, double size) { return count > 0 ? count * size + block : 0.0; }

// What one problem of n samples holds while it trains, its cache at the
// two-column floor: the pair's own set, the formulation's arrays and the
// coefficients it returns, the problem's workspace: the solver's state and
// its view's arrays (places, signs, the cache's bookkeeping;
// Workspace::problem_bytes, from the list the workspace allocates them
// by), the two floor columns, the batch of its gradient rebuild, and the
// team state of the task that runs it.
double problem_bytes(std::int32_t formulation, double n) {
  const double floor = 2 * array(n, 4);  // two columns
  const double rebuild = 2 * array(256, 8);
  const double team = 8192;
  const double arrays = Workspace::problem_bytes(formulation, n, block) + floor + rebuild + team;
  switch (formulation) {
    case epsilon_svr:
    case nu_svr:  // the coefficients, then the 2 n variables, linear term and signs
      return array(n, 8) + 2 * array(2 * n, 8) + array(2 * n, 1) + arrays;
    case one_class:  // the coefficients, linear term and signs
      return array(n, 8) + array(n, 8) + array(n, 1) + arrays;
    default:  // a class pair: its set (targets, places), then as one_class
      return array(n, 8) + array(n, 4) + array(n, 8) + array(n, 8) + array(n, 1) + arrays;
  }
}

// What a cached column of n floats takes per float: a block of its own
// from the allocator, with its headers; in a cache whose columns come from
// a region of its own, whole units of the region. `held`: the bytes the
// cache may hold (its budget, or its whole matrix if less).
double column_overhead(double n, double held) {
  const double floats = n > 1 ? n : 1;
  // Columns from the general allocator grow and move as longer prefixes
  // are asked for, and leave holes among the other blocks: the process
  // held up to 1.31 times the cache's bytes (nu_svc over feature rows,
  // l = 4000, a 10 MB cache), hence the allowance.
  double ratio = 1.35 * (1 + block / (4 * floats));
#if PELVANDOR_COLUMN_REGION
  // A cache of a region's size or more takes its columns from one; near
  // that size (the store rounds it) either may hold.
  const double region = static_cast<double>(ColumnStore::smallest_region);
  if (held >= region - 1048576) {
    const double unit = ColumnStore::unit_floats;
    const double in_region = std::max(1 + block / (4 * floats), std::ceil(floats / unit) * unit / floats);
    ratio = held >= region + 1048576 ? in_region : std::max(ratio, in_region);
  }
#else
  (void)held;
#endif
  return ratio;
}

std::string size_text(double bytes) {
  char text[32];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6 < 1 ? 1.0 : bytes / 1e6);
  return text;
}

// How a call trains: the sizes of the problems it trains at once (the
// largest such set), and what train_model holds besides them.
struct CallShape {
  std::vector<double> problems;  // samples of each problem trained at once
  ModelBytes model{};
  double k = 0;       // classes; 2 for a single function (the outputs' shape)
  double pairs = 1;   // decision functions
  double captures = 0;  // pairs' lines held at once
  std::vector<std::int32_t> counts;  // samples of each class (classification)
};

CallShape shape_of(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                   bool over_features) {
  CallShape s;
  if (params.formulation == c_svc || params.formulation == nu_svc) {
    const ClassTable table = discover_classes(targets, l);
    const PairsAtOnce at_once = pairs_at_once(table.k, table.counts.data(), over_features, workers);
    for (std::int64_t n : at_once.largest) s.problems.push_back(static_cast<double>(n));
    s.model = model_bytes(l, table.k, true, block);
    s.k = table.k;
    s.pairs = s.k * (s.k - 1) / 2;
    s.captures = static_cast<double>(at_once.captures);
    s.counts.assign(table.counts.data(), table.counts.data() + table.k);
  } else {
    s.problems.push_back(l);
    s.model = model_bytes(l, 0, false, block);
    s.k = 2;
  }
  return s;
}

// What the call needs, before the available memory is known. `copy` gives
// the bytes of a problem's copy of its samples' features.
template <class Copy>
MemoryPlan needs_of(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                    bool over_features, Copy copy, bool probability) {
  const double ln = l;
  const CallShape s = shape_of(l, targets, params, workers, over_features);
  // The gateway's targets and places, all along.
  const double gateway = array(ln, 8) + array(ln, 4);
  // The pairs' lines waiting to be written, and the batch written at once.
  const double lines =
      s.captures > 0 ? s.captures * (capture_bytes() + summary_text_bytes + 2 * block) + 2 * array(65536, 1) : 0;
  double problems = 0, whole_caches = 0, dearest = 1;
  const double budget = s.problems.empty() ? 0 : params.cache_mb * 1048576 / static_cast<double>(s.problems.size());
  for (double n : s.problems) {
    problems += problem_bytes(params.formulation, n) + copy(n);
    // A cache never holds more than its whole matrix.
    const double held = std::min(budget, 4 * n * n);
    whole_caches += held * column_overhead(n, held);
    dearest = std::max(dearest, column_overhead(n, params.cache_mb * 1048576));
  }
  // The outputs, every sample a support vector at most.
  const double rows = s.k > 1 ? s.k - 1 : 0;
  const double outputs =
      array(rows * ln, 8) + array(ln, 8) + array(s.pairs, 8) + 2 * array(s.k, 8);
  // The threads' own (a stack's touched pages, an allocator arena's
  // bookkeeping, a team), when the pool starts them.
  const double threads = workers > 1 ? 65536.0 * workers : 0;
  // The allocator keeps what the pairs' lines took after they are written
  // (their blocks lie among the problems' in the threads' arenas), so they
  // count to the end of the call.
  // And room for the small blocks and what the allocator keeps of freed
  // ones.
  const double always = gateway + threads + lines + 1048576;
  const double training = always + s.model.training + problems;
  const double assembling = always + s.model.assembling;
  const double exporting = always + s.model.model + outputs;

  // Probability information trains its folds once the model is made, the
  // model alive beside them: the fold problems at once with their caches
  // (sharing the same budget), and the decision values of every pair (one
  // a sample of the pair), the classes' member lists and the pairs' records.
  double folds = 0, fold_caches = 0;
  if (probability) {
    const bool classes = params.formulation == c_svc || params.formulation == nu_svc;
    const FoldsAtOnce f = classes ? folds_at_once(static_cast<std::int32_t>(s.counts.size()), s.counts.data(), l,
                                                  over_features, workers)
                                  : folds_at_once(0, nullptr, l, over_features, workers);
    const double fold_budget = f.largest.empty() ? 0 : params.cache_mb * 1048576 / static_cast<double>(f.largest.size());
    double fold_problems = 0;
    for (std::int64_t count : f.largest) {
      const double n = static_cast<double>(count);
      // Beside the problem: its samples, targets and queries as lists.
      fold_problems += problem_bytes(params.formulation, n) + copy(n) + 4 * array(n, 8);
      const double held = std::min(fold_budget, 4 * n * n);
      fold_caches += held * column_overhead(n, held);
      dearest = std::max(dearest, column_overhead(n, params.cache_mb * 1048576));
    }
    const double pair_samples = classes ? (s.k - 1) * ln : ln;
    const double values = s.pairs * (32 + block) + array(pair_samples, 8) + 2 * array(ln, 4) + s.k * (24 + block);
    folds = always + s.model.model + fold_problems + values;
  }

  MemoryPlan plan;
  plan.fixed_bytes = std::max(std::max(training, folds), std::max(assembling, exporting));
  plan.training_bytes = std::max(training, folds);
  plan.cache_bytes = std::max(whole_caches, fold_caches);
  plan.peak_bytes = std::max(std::max(training + whole_caches, folds + fold_caches), plan.fixed_bytes);
  plan.cache_mb = params.cache_mb;
  plan.largest_problem = s.problems.empty() ? 0 : s.problems.front();
  plan.column_overhead = dearest;
  return plan;
}

// The plan against `available` bytes.
MemoryPlan fit(MemoryPlan plan, std::uint64_t available) {
  if (available == memory_unknown) return plan;
  const double usable = static_cast<double>(available) - memory_reserve_bytes;
  if (plan.fixed_bytes > usable)
    fail("Pelvandor:outOfMemory",
         "Training these inputs needs about %s of memory besides the Gram matrix, but this process can get only %s "
         "(the system's available memory, or its memory limit); free memory, or train fewer samples or classes "
         "at once.",
         size_text(plan.fixed_bytes).c_str(), size_text(usable > 0 ? usable : 0).c_str());
  // The caches take what the training leaves; a budget of B bytes takes at
  // most B times the dearest overhead of a column.
  if (plan.training_bytes + plan.cache_bytes > usable) {
    plan.cache_bytes = usable - plan.training_bytes;
    plan.cache_mb = plan.cache_bytes / plan.column_overhead / 1048576;
    plan.peak_bytes = std::max(plan.training_bytes + plan.cache_bytes, plan.fixed_bytes);
  }
  return plan;
}

MemoryPlan checked(const MemoryPlan& needs) {
  if (needs.peak_bytes <= memory_reserve_bytes) return needs;
  return fit(needs, available_memory());
}

}  // namespace

MemoryPlan plan_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                       std::uint64_t available, double copy_bytes_per_sample, bool probability) {
  const double ln = l;
  // At most one copy of the data's rows at once, or the largest problem's.
  auto copy = [&](double n) { return copy_bytes_per_sample * std::min(n, ln); };
  return fit(needs_of(l, targets, params, workers, copy_bytes_per_sample > 0, copy, probability), available);
}

MemoryPlan plan_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                       double copy_bytes_per_sample, bool probability) {
  const double ln = l;
  auto copy = [&](double n) { return copy_bytes_per_sample * std::min(n, ln); };
  return checked(needs_of(l, targets, params, workers, copy_bytes_per_sample > 0, copy, probability));
}

MemoryPlan plan_feature_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                               const FeatureMatrix& features, std::uint64_t available, bool probability) {
  auto copy = [&](double n) { return FeatureRows::bytes_for(features, n) + 3 * block + 20.0 * features.cols; };
  return fit(needs_of(l, targets, params, workers, true, copy, probability), available);
}

MemoryPlan plan_feature_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                               const FeatureMatrix& features, bool probability) {
  auto copy = [&](double n) { return FeatureRows::bytes_for(features, n) + 3 * block + 20.0 * features.cols; };
  return checked(needs_of(l, targets, params, workers, true, copy, probability));
}

}  // namespace pelvandor
