/*
 * Frees a model from the inside out, the record last because its fields are read until then.
 */
#include "common/release_model.h"

#include "common/allocation.h"

namespace pelvandor {

void release_model(TrainedModel* model) noexcept {
  if (!model) return;
  if (model->coefficients) {
    // class_count must be set once the row array exists: 3 classes release rows 0 and 1.
    for (std::int32_t r = 0; r < model->class_count - 1; ++r) release(model->coefficients[r]);
    release(model->coefficients);
  }
  release(model->rho_list);
  release(model->class_labels);
  release(model->class_sv_counts);
  release(model->support_vectors);
  release(model);
}

std::int32_t model_sv_count(const TrainedModel& model) { return model.sv_count; }
std::int32_t model_class_count(const TrainedModel& model) { return model.class_count; }

}  // namespace pelvandor
