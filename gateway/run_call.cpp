#include "gateway/run_call.h"

#include "common/profile.h"
#include "gateway/decode.h"
#include "gateway/validate_inputs.h"
#include "training/train_model.h"

namespace pelvandor {

void prepare_model(CallState& state, const HostMatrix inputs[input_count], const SolverOptions& options) {
  {
    PELVANDOR_PHASE(phase_input_copy);
    validate_inputs(inputs);
    decode_params(state, inputs[2].data);
    const std::int32_t M = static_cast<std::int32_t>(inputs[0].rows);
    const std::int32_t N = static_cast<std::int32_t>(inputs[0].cols);
    build_training_set(state, M, N, inputs[0].data, inputs[1].data);
  }
  state.current_model = train_model(state.current_set, state.current_params, options);
}

}  // namespace pelvandor
