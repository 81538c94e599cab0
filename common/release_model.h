// Release of a TrainedModel, and the owning handle used wherever a model may
// be dropped on an error path.
#pragma once

#include <memory>

#include "common/records.h"

namespace pelvandor {

// Releases the coefficient rows, the row array, rho_list, class_labels and
// class_sv_counts where present, the support_vectors array and the record.
// The weight arrays of the model's params are not the model's and stay. Null fields are allowed, so
// a partly built model can be released too.
void release_model(TrainedModel* model) noexcept;

struct ModelRelease {
  void operator()(TrainedModel* model) const noexcept { release_model(model); }
};
using ModelHandle = std::unique_ptr<TrainedModel, ModelRelease>;

std::int32_t model_sv_count(const TrainedModel& model);
std::int32_t model_class_count(const TrainedModel& model);

}  // namespace pelvandor
