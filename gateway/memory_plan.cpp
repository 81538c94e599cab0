#include "gateway/memory_plan.h"

#include <cstdio>
#include <string>

#include "common/error.h"
#include "common/system_memory.h"
#include "kernel/column_cache.h"
#include "training/class_table.h"

namespace pelvandor {

namespace {

// Bytes per sample of one problem of n samples while it trains, beyond the
// arrays of the whole call: the pair's own set, the formulation's arrays,
// the view, the cache's bookkeeping and its two-column floor, the solver.
double problem_bytes_per_sample(std::int32_t formulation) {
  const double slot = static_cast<double>(sizeof(CacheSlot));
  const double cache_keeping = 8 + 4 + slot + 8;  // swap list, applied counts, slot, two columns
  switch (formulation) {
    case epsilon_svr:
    case nu_svr:  // 2 n variables over n samples
      return 8 + 2 * (8 + 8 + 1) + 4 + cache_keeping + 2 * (1 + 4 + 8) + 2 * (8 + 1 + 8 + 1 + 4 + 8 + 8);
    case one_class: return 8 + 8 + 1 + 4 + cache_keeping + (8 + 1 + 8 + 1 + 4 + 8 + 8);
    default:  // a class pair: its set, then as one_class plus the labels
      return 8 + 4 + 8 + 8 + 1 + 4 + 1 + cache_keeping + (8 + 1 + 8 + 1 + 4 + 8 + 8);
  }
}

// Each cached column is a block of its own; the allocator's and our header
// come on top of its floats.
double column_overhead(double n) { return 1 + 64 / (4 * (n > 1 ? n : 1)); }

std::string size_text(double bytes) {
  char text[32];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6 < 1 ? 1.0 : bytes / 1e6);
  return text;
}

// What the call needs, before the available memory is known.
MemoryPlan needs_of(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                    double copy_bytes_per_sample) {
  const double ln = l;
  // The call's own arrays: the targets and places, and the model with its
  // host outputs.
  double global = 12 * ln + 1048576;  // and room for the small blocks
  double problems = 1;                // trained at once
  double n = ln;                      // samples of the largest of them
  if (params.formulation == c_svc || params.formulation == nu_svc) {
    const ClassTable table = discover_classes(targets, l);
    const double k = table.k;
    const double pairs = k * (k - 1) / 2;
    std::int32_t first = 0, second = 0;  // the two largest classes
    for (std::int32_t c = 0; c < table.k; ++c) {
      const std::int32_t count = table.counts[c];
      if (count > first) {
        second = first;
        first = count;
      } else if (count > second) {
        second = count;
      }
    }
    n = static_cast<double>(first) + second;
    problems = workers < pairs ? (workers > 1 ? workers : 1) : pairs;  // 0 when there is one class
    // Grouping, the pairs' coefficients until the model is assembled, the
    // model and its outputs.
    global += 9 * ln + 40 * k + 24 * pairs + 8 * (k - 1) * ln + 2 * (8 * (k - 1) * ln + 8 * ln + 8 * pairs);
  } else {
    global += 8 * ln + 2 * (8 * ln + 8 * ln);
  }
  MemoryPlan plan;
  plan.fixed_bytes = global + problems * problem_bytes_per_sample(params.formulation) * n;
  if (copy_bytes_per_sample > 0 && problems > 0) {
    const double held = problems * n < ln ? problems * n : (n > ln ? n : ln);
    plan.fixed_bytes += copy_bytes_per_sample * held;
  }
  // The pairs trained at once share the budget; a cache never holds more
  // than its whole matrix.
  const double budget = problems > 0 ? params.cache_mb * 1048576 / problems : 0;
  const double whole = 4 * n * n;
  plan.cache_bytes = problems * (budget < whole ? budget : whole) * column_overhead(n);
  plan.cache_mb = params.cache_mb;
  plan.largest_problem = n;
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
  if (plan.fixed_bytes + plan.cache_bytes > usable) {
    plan.cache_bytes = usable - plan.fixed_bytes;
    plan.cache_mb = plan.cache_bytes / column_overhead(plan.largest_problem) / 1048576;
  }
  return plan;
}

}  // namespace

MemoryPlan plan_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                       std::uint64_t available, double copy_bytes_per_sample) {
  return fit(needs_of(l, targets, params, workers, copy_bytes_per_sample), available);
}

MemoryPlan plan_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                       double copy_bytes_per_sample) {
  const MemoryPlan needs = needs_of(l, targets, params, workers, copy_bytes_per_sample);
  if (needs.fixed_bytes + needs.cache_bytes <= memory_reserve_bytes) return needs;
  return fit(needs, available_memory());
}

}  // namespace pelvandor
