// What a call will need, set against what the process can get, before the
// call allocates anything: a call that cannot fit is refused with an error
// the user can act on, instead of being ended by the system's
// out-of-memory killer together with the user's session, and the kernel
// column cache is given only the memory there is (the budget changes speed,
// never results).
#pragma once

#include <cstdint>

#include "common/records.h"

namespace pelvandor {

struct MemoryPlan {
  double fixed_bytes;  // the most the call holds with its caches at their two-column floor
  double cache_bytes;  // what the caches may take on top, for all problems trained at once
  // The most the call holds with its caches: they live only while the
  // problems train, so the model's assembly and export may need more than
  // the training and its caches together. At most fixed + cache.
  double peak_bytes;
  double training_bytes;  // the most while the problems train, caches at their floor
  double cache_mb;         // the budget to train with: params.cache_mb, or lowered to fit
  double largest_problem;  // samples of the largest problem trained
  double column_overhead;  // the most a cached column takes per float of it, for lowering the budget
};

// Memory the call keeps free for what it does not count (the threads'
// stacks, the allocator's own bookkeeping, the host).
constexpr double memory_reserve_bytes = 16.0 * 1048576;

// What the allocator adds to every block of the core: the core's header
// (16 bytes), malloc's chunk header (8) and its rounding to 16 bytes.
constexpr double block_overhead_bytes = 40;

// Plans a call that trains on the l samples of a Gram matrix held by the
// host (so not counted), with these targets and parameters, training at
// most `workers` problems at once, and writes the five outputs. A call that
// needs no more than the reserve is planned as it is (asking the system
// costs more than such a call); a larger one is set against
// available_memory(). Throws "Pelvandor:outOfMemory" when the fixed needs
// do not fit, saying how much the call needs and how much there is.
// copy_bytes_per_sample: what a problem's own copy of a sample's features
// takes (0 for a Gram matrix); the problems trained at once hold at most
// as many samples as the call has (or the largest problem's).
// probability: the call also trains the folds of probability information
// once the model is made.
MemoryPlan plan_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                       double copy_bytes_per_sample = 0, bool probability = false);

// The same against `available` bytes (memory_unknown: no limit known,
// nothing is lowered), whatever the call needs.
MemoryPlan plan_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                       std::uint64_t available, double copy_bytes_per_sample = 0, bool probability = false);

// A call over the rows of `features` (the dot-product kernels): each
// problem copies its own samples' rows, as the kernel lays them out.
MemoryPlan plan_feature_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                               const FeatureMatrix& features, bool probability = false);
MemoryPlan plan_feature_memory(std::int32_t l, const double* targets, const TrainParams& params, int workers,
                               const FeatureMatrix& features, std::uint64_t available, bool probability = false);

}  // namespace pelvandor
