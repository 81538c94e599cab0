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

// What train_model holds of its own (its problems aside) for l samples of
// k classes (one_against_one) or one function, each block costing `block`
// bytes beyond its elements: for the memory plan.
struct ModelBytes {
  double training;    // while the problems train
  double assembling;  // the most while the model is put together, the problems gone
  double model;       // the model it returns, every sample a support vector at most
};
ModelBytes model_bytes(std::int32_t l, std::int32_t k, bool one_against_one, double block);

}  // namespace pelvandor
