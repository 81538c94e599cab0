/*
 * Unpacks a flat vector of doubles into TrainParams, and presents a square Gram matrix with its
 * targets as a TrainingSet. The set only points into the CallState, which owns the copied targets
 * and the sample numbers, so the state must stay in place while the set is used.
 */
#include "gateway/decode.h"

#include "common/error.h"

namespace pelvandor {

bool fits_int32_after_truncation(double value) {
  // Both bounds are strict because truncation drops the fraction: 2147483647.9 becomes 2147483647
  // and passes, while 2147483648.0 would overflow the cast.
  return value > -2147483649.0 && value < 2147483648.0;  // false for NaN
}

std::int32_t truncate_to_int32(double value) {
  if (!fits_int32_after_truncation(value))
    fail("Pelvandor:internal", "A value (%g) that cannot be truncated to int32 reached the decoder.", value);
  return static_cast<std::int32_t>(value);
}

void decode_params(CallState& state, const double* parameters) { decode_params_into(state.current_params, parameters); }

void decode_params_into(TrainParams& p, const double* parameters) {
  p.kernel_degree = parameters[1];
  p.kernel_gamma = parameters[2];
  p.kernel_shift = parameters[3];
  p.C = parameters[4];
  p.cache_mb = parameters[5];
  p.tolerance = parameters[6];
  p.formulation = truncate_to_int32(parameters[7]);
  p.nu = parameters[8];
  p.tube_epsilon = parameters[9];
  p.use_shrinking = truncate_to_int32(parameters[10]);
  // These four are defaults; prepare_fit_model overwrites them, so it must do so after this call.
  p.kernel_code = matrix;
  p.weight_count = 0;
  p.weight_labels = nullptr;
  p.weight_factors = nullptr;
}

void build_training_set(CallState& state, std::int32_t M, std::int32_t N, const GramMatrix& gram,
                        const double* targets) {
  if (M < 0 || N != M) fail("Pelvandor:internal", "A Gram matrix that is not square reached the decoder.");
  const std::size_t l = static_cast<std::size_t>(M);
  // The set is emptied before the arrays are replaced, so that an allocation that throws leaves no
  // pointer to freed storage.
  state.current_set.count = 0;
  state.current_set.targets = nullptr;
  state.current_set.samples = nullptr;
  state.current_set.source = nullptr;
  state.targets = Array<double>::copy_of(targets, l, "target array");
  state.samples = Array<std::int32_t>(l, "sample array");
  for (std::int32_t i = 0; i < M; ++i) state.samples[i] = i;
  state.source.gram = gram;
  state.source.records = nullptr;
  state.source.features = nullptr;
  state.current_set.count = M;
  state.current_set.targets = state.targets.data();
  state.current_set.samples = state.samples.data();
  state.current_set.source = &state.source;
}

}  // namespace pelvandor
