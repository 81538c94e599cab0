#include "gateway/run_call.h"

#include "common/profile.h"
#include "gateway/decode.h"
#include "gateway/validate_inputs.h"
#include "training/train_model.h"

namespace pelvandor {

void prepare_model(CallState& state, const HostMatrix inputs[input_count], const SolverOptions& options) {
  {
    PELVANDOR_PHASE(phase_input_copy);
    validate_inputs(inputs, false);
    decode_params(state, inputs[2].data);
    const std::int32_t M = static_cast<std::int32_t>(inputs[0].rows);
    const std::int32_t N = static_cast<std::int32_t>(inputs[0].cols);
    // The copy also finds the first NaN or infinite Gram value, if any:
    // the values are read once.
    std::size_t bad = 0;
    build_training_set(state, M, N, inputs[0].data, inputs[1].data, options.workers, &bad);
    if (bad < inputs[0].rows * inputs[0].cols) fail_gram_not_finite(bad, inputs[0].rows, inputs[0].data[bad]);
  }
  state.current_model = train_model(state.current_set, state.current_params, options);
}

}  // namespace pelvandor
