#include "kernel/one_class_q.h"

namespace pelvandor {

ONE_CLASS_Q::ONE_CLASS_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context_in)
    : Kernel(set.count, set.samples, set.source, params, context_in),
      column_cache(set.count, params.cache_mb, context_in) {}

ONE_CLASS_Q::~ONE_CLASS_Q() = default;

const float* ONE_CLASS_Q::get_column(std::int32_t i, std::int32_t len) {
  float* column;
  const std::int32_t start = column_cache.fetch(i, len, &column);
  if (start < len) fill_column(i, nullptr, 1, column, start, len);
  return column;
}

void ONE_CLASS_Q::swap_samples(std::int32_t i, std::int32_t j) {
  column_cache.swap_slots(i, j);
  Kernel::swap_samples(i, j);
}

}  // namespace pelvandor
