/*
 * Serves kernel columns with the label signs already multiplied in, so cached values need no
 * further work on a hit. A fetch gives the first missing entry and the fill completes the column
 * from there. Labels, cache slots and the base's sample order are all by position, so an exchange
 * has to move all three.
 */
#include "kernel/svc_q.h"

#include <cstring>
#include <utility>

namespace pelvandor {

SVC_Q::SVC_Q(const TrainingSet& set, const TrainParams& params, const std::int8_t* labels_in,
             const RunContext& context_in, ViewArrays* arrays_in)
    : Kernel(ViewKind::classes, arrays_in, set.count, set.samples, set.source, params, context_in),
      labels(arrays().labels.data()),
      column_cache(set.count, params.cache_mb, context_in, &arrays().cache) {
  // The guard keeps memcpy from being called with null pointers when there are no samples.
  if (set.count > 0) std::memcpy(labels, labels_in, static_cast<std::size_t>(set.count) * sizeof(Label));
  if (from_features()) column_cache.keep_stale_columns();
}

SVC_Q::~SVC_Q() = default;

const float* SVC_Q::get_column(std::int32_t i, std::int32_t len) {
  float* column;
  const std::int32_t start = column_cache.fetch(i, len, &column);
  if (start < len) fill_column(i, labels, labels[i], column, start, len);
  return column;
}

void SVC_Q::get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                           const float** column_j) {
  if (!from_features() || i == j) return Kernel::get_column_pair(i, j, len, column_i, column_j);
  // The cache always holds the two columns of a step: fetching j keeps i.
  float *a, *b;
  const std::int32_t start_i = column_cache.fetch(i, len, &a);
  const std::int32_t start_j = column_cache.fetch(j, len, &b);
  complete_pair(i, j, labels, labels[i], labels[j], a, b, start_i, start_j, len);
  *column_i = a;
  *column_j = b;
}

void SVC_Q::swap_samples(std::int32_t i, std::int32_t j) {
  column_cache.swap_slots(i, j);
  Kernel::swap_samples(i, j);
  // Cached entries carry the label product, so a label left behind would give later fills of a
  // column signs that disagree with its earlier entries.
  std::swap(labels[i], labels[j]);
}

}  // namespace pelvandor
