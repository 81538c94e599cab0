// Training of one decision function on one TrainingSet by the formulation
// in params: sets up the dual problem, solves it, turns the solution into
// signed coefficients and prints the summary lines.
#pragma once

#include "common/records.h"
#include "common/run_context.h"
#include "common/worker_pool.h"

namespace pelvandor {

// Solver settings that are not part of TrainParams: tests and benchmarks
// may bound the passes of every solver run (0 keeps the default bound), and
// the host may give a function that tells whether the user has asked to
// interrupt (polled at every shrinking check; a true answer stops training
// with "Pelvandor:interrupted").
struct SolverOptions {
  std::int64_t pass_limit = 0;
  bool (*interrupt_pending)() = nullptr;
  // The CPUs the call may use; the result and the printed bytes do not
  // depend on it. 1 trains everything on the calling thread.
  int workers = 1;
  // Where the call's profile counters go (the benchmark), or null.
  ProfileCounters* profile = nullptr;
  // The call's threads (made by the entry once per call); null: the
  // training makes a pool of `workers` threads of its own.
  WorkerPool* pool = nullptr;
  // Where the call's lines go; null: the process's standard streams.
  const LogSink* sink = nullptr;
};

// Returns {alpha, rho}; alpha holds set.count coefficients, allocated with
// the core's allocator, and belongs to the caller (release it with
// release()). c_pos and c_neg bound the +1 and -1 variables of c_svc and
// are ignored by the other formulations. Throws "Pelvandor:formulation" for
// an unknown formulation and "Pelvandor:nu" for a one_class nu that would
// place more than l variables at 1 or fewer than 0.
// The problem prints, counts and polls through `context`.
DecisionFunction train_one(const TrainingSet& set, const TrainParams& params, double c_pos, double c_neg,
                           const SolverOptions& options = SolverOptions(),
                           const RunContext& context = plain_context());

}  // namespace pelvandor
