#include "kernel/svc_q.h"

#include "common/profile.h"
#include "kernel/gram_column.h"

#include <utility>

namespace pelvandor {

SVC_Q::SVC_Q(const TrainingSet& set, const TrainParams& params, const std::int8_t* labels_in)
    : Kernel(set.count, set.samples, set.source, params),
      labels(Array<std::int8_t>::copy_of(labels_in, static_cast<std::size_t>(set.count), "label array")),
      column_cache(set.count, params.cache_mb),
      view_kernel_code(params.kernel_code) {}

SVC_Q::~SVC_Q() = default;

const float* SVC_Q::get_column(std::int32_t i, std::int32_t len) {
  float* column;
  const std::int32_t start = column_cache.fetch(i, len, &column);
  if (start < len) {
    PELVANDOR_PHASE(phase_column_computation);
    PELVANDOR_COUNT(computed_entries, len - start);
    const int yi = labels[i];
    if (view_kernel_code == matrix) {
      fill_gram_column(source->gram, places[i], places.data(), labels.data(), yi, column, start, len);
    } else {
      for (std::int32_t j = start; j < len; ++j)
        column[j] = static_cast<float>(yi * labels[j] * pair_value(i, j));
    }
  }
  return column;
}

void SVC_Q::swap_samples(std::int32_t i, std::int32_t j) {
  column_cache.swap_slots(i, j);
  Kernel::swap_samples(i, j);
  std::swap(labels[i], labels[j]);
}

}  // namespace pelvandor
