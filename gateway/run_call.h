// The host-free part of one call: check the inputs, decode them, build the
// training set and train the model, all owned by `state`.
#pragma once

#include "gateway/call_state.h"
#include "gateway/host_inputs.h"
#include "training/train_one.h"

namespace pelvandor {

// Throws "Pelvandor:overflow" when the trained model holds a NaN or an
// infinity.
void prepare_model(CallState& state, const HostMatrix inputs[input_count],
                   const SolverOptions& options = SolverOptions());

void check_model_finite(const TrainedModel& model);

}  // namespace pelvandor
