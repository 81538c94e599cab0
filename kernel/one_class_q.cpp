/*
 * Serves columns of plain kernel values through the cache: a fetch reports from which entry on a
 * column is still to be computed, and the kernel fills in the rest. When values come from
 * features, the two columns of a step are completed together; otherwise the base class handles the
 * pair.
 */
#include "kernel/one_class_q.h"

namespace pelvandor {

ONE_CLASS_Q::ONE_CLASS_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context_in,
                         ViewArrays* arrays_in)
    : Kernel(ViewKind::one_class, arrays_in, set.count, set.samples, set.source, params, context_in),
      column_cache(set.count, params.cache_mb, context_in, &arrays().cache) {
  if (from_features()) column_cache.keep_stale_columns();
}

ONE_CLASS_Q::~ONE_CLASS_Q() = default;

const float* ONE_CLASS_Q::get_column(std::int32_t i, std::int32_t len) {
  float* column;
  const std::int32_t start = column_cache.fetch(i, len, &column);
  // A null label array and sign 1 leave the values unsigned. With start = 100 and len = 250, only
  // entries 100 to 249 are computed.
  if (start < len) fill_column(i, nullptr, 1, column, start, len);
  return column;
}

void ONE_CLASS_Q::get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                           const float** column_j) {
  if (!from_features() || i == j) return Kernel::get_column_pair(i, j, len, column_i, column_j);
  // The cache always holds the two columns of a step: fetching j keeps i.
  float *a, *b;
  const std::int32_t start_i = column_cache.fetch(i, len, &a);
  const std::int32_t start_j = column_cache.fetch(j, len, &b);
  complete_pair(i, j, nullptr, 1, 1, a, b, start_i, start_j, len);
  *column_i = a;
  *column_j = b;
}

void ONE_CLASS_Q::swap_samples(std::int32_t i, std::int32_t j) {
  column_cache.swap_slots(i, j);
  Kernel::swap_samples(i, j);
}

}  // namespace pelvandor
