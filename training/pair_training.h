// Training of the k(k-1)/2 class pairs of a one-against-one model, one
// after another or on a pool of worker threads. Either way the decision
// functions, and the bytes written to standard output and standard error,
// are those of the sequential run.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "common/worker_pool.h"
#include "training/train_one.h"

namespace pelvandor {

// The samples in grouped order and what the pairs need of each class.
struct ClassGroups {
  std::int32_t k;
  const std::int32_t* counts;  // samples per class
  const std::int32_t* starts;  // first grouped position of each class
  const std::int32_t* grouped;  // places, class by class
  const SampleSource* source;
  const double* class_C;  // penalty of each class
};

// Fills functions[p] for every pair p in pair order. `functions` holds
// k(k-1)/2 entries with null alpha; on an error the caller releases the
// alpha arrays already filled in. With several pairs and threads the pairs
// run on the pool's threads, as many at once as its capacity (never more
// than the pairs); each has its own views, caches and solvers and shares
// cache_mb evenly with the others; threads left over join the pairs'
// teams. Only the calling thread writes output and polls the host's
// interrupt (through `context`, the call's own).
void train_pairs(const ClassGroups& groups, const TrainParams& params, const SolverOptions& options,
                 const RunContext& context, WorkerPool& pool, DecisionFunction* functions);

}  // namespace pelvandor
