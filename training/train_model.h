// The entry of the training driver: one decision function for one_class,
// epsilon_svr and nu_svr; one-against-one classification over every pair of
// classes for c_svc and nu_svc, merged into one TrainedModel.
#pragma once

#include "common/records.h"
#include "common/release_model.h"
#include "training/train_one.h"

namespace pelvandor {

// Returns a new model owned by the caller. Its support vectors are the
// places of the set's samples (their positions in the gateway's set).
ModelHandle train_model(const TrainingSet& set, const TrainParams& params,
                        const SolverOptions& options = SolverOptions());

}  // namespace pelvandor
