// Training of the k(k-1)/2 class pairs of a one-against-one model, one
// after another or on a pool of worker threads. Either way the decision
// functions, and the bytes written to standard output and standard error,
// are those of the sequential run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// What becomes of a pair's result: keep(p, i, j, f) is called once for
// every pair p = (i, j), on the thread that trained it, as soon as it is
// trained; f.alpha (ci + cj coefficients, class i's samples first) is
// released when keep returns, so that a call holds the coefficients of no
// more pairs than it trains at once. Calls for different pairs may run at
// the same time; keep must not throw.
using PairKeeper = FunctionRef<std::size_t, std::int32_t, std::int32_t, const DecisionFunction*>;

// Trains every pair and hands each result to `keep`. With several pairs
// and threads the pairs run on the pool's threads, as many at once as its
// capacity (never more than the pairs); each has its own views, caches and
// solvers and shares cache_mb evenly with the others; threads left over
// join the pairs' teams. Only the calling thread writes output and polls
// the host's interrupt (through `context`, the call's own). The lines of
// pairs trained ahead of the earliest one not yet written wait in at most
// pair_window captures; a pair further ahead waits for room.
void train_pairs(const ClassGroups& groups, const TrainParams& params, const SolverOptions& options,
                 const RunContext& context, WorkerPool& pool, PairKeeper keep);

// The most pairs whose lines are held at once, waiting to be written.
constexpr std::size_t pair_window = std::size_t{1} << 12;

// What train_pairs holds at once on a pool of `capacity` threads, for the
// memory plan: how many pairs it trains at once, the sizes (samples) of the
// largest that many pairs in descending order, and how many captures of
// pairs' lines it keeps (0 where it writes them directly).
struct PairsAtOnce {
  std::size_t count = 0;
  std::vector<std::int64_t> largest;
  std::size_t captures = 0;
};
// counts: the samples of each of the k classes. over_features: the pairs
// train over feature rows (each copies its samples' rows).
PairsAtOnce pairs_at_once(std::int32_t k, const std::int32_t* counts, bool over_features, int capacity);

// How many problems of `sizes` samples (largest first) train at once when
// their copies of the rows must fit within `room` samples: the most of the
// largest that fit, at most `most`, at least one.
std::size_t lanes_within(const std::vector<std::int64_t>& sizes, std::size_t most, std::int64_t room);

// Bytes one capture holds beyond its lines' own text, and the text a
// pair's lines take when it prints no progress marks (its summary lines).
std::size_t capture_bytes();
constexpr std::size_t summary_text_bytes = 256;

// Pair p of k classes in pair order: (0,1), (0,2), ..., (0,k-1), (1,2), ...
void pair_classes(std::int32_t k, std::size_t p, std::int32_t& i, std::int32_t& j);

}  // namespace pelvandor
