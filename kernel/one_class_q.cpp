#include "kernel/one_class_q.h"

#include "common/profile.h"
#include "kernel/gram_column.h"

namespace pelvandor {

ONE_CLASS_Q::ONE_CLASS_Q(const TrainingSet& set, const TrainParams& params)
    : Kernel(set.count, set.samples, set.source, params),
      column_cache(set.count, params.cache_mb),
      view_kernel_code(params.kernel_code) {}

ONE_CLASS_Q::~ONE_CLASS_Q() = default;

const float* ONE_CLASS_Q::get_column(std::int32_t i, std::int32_t len) {
  float* column;
  const std::int32_t start = column_cache.fetch(i, len, &column);
  if (start < len) {
    PELVANDOR_PHASE(phase_column_computation);
    PELVANDOR_COUNT(computed_entries, len - start);
    if (view_kernel_code == matrix) {
      fill_gram_column(source->gram, places[i], places.data(), nullptr, 1, column, start, len);
    } else {
      for (std::int32_t j = start; j < len; ++j) column[j] = static_cast<float>(pair_value(i, j));
    }
  }
  return column;
}

void ONE_CLASS_Q::swap_samples(std::int32_t i, std::int32_t j) {
  column_cache.swap_slots(i, j);
  Kernel::swap_samples(i, j);
}

}  // namespace pelvandor
