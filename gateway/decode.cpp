#include "gateway/decode.h"

#include <cmath>

namespace pelvandor {

bool fits_int32_after_truncation(double value) {
  return value > -2147483649.0 && value < 2147483648.0;  // false for NaN
}

std::int32_t truncate_to_int32(double value) {
  if (!fits_int32_after_truncation(value))
    fail("Pelvandor:internal", "A value (%g) that cannot be truncated to int32 reached the decoder.", value);
  return static_cast<std::int32_t>(value);
}

void decode_params(CallState& state, const double* parameters) {
  TrainParams& p = state.current_params;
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
  p.kernel_code = matrix;
  p.weight_count = 0;
  p.weight_labels = nullptr;
  p.weight_factors = nullptr;
}

void build_training_set(CallState& state, std::int32_t M, std::int32_t N, const double* gram,
                        const double* targets) {
  if (M < 0 || N < 0) fail("Pelvandor:internal", "Negative Gram dimensions reached the decoder.");
  const std::size_t rows = static_cast<std::size_t>(M);
  const std::size_t cols = static_cast<std::size_t>(N);
  // Size everything before allocating anything, so an oversized l is
  // rejected without touching memory.
  const std::size_t pool_entries =
      checked_sum(checked_product(cols, rows, "record block"), rows, "record block");
  array_bytes(pool_entries, sizeof(SampleEntry), "record block");
  array_bytes(rows, sizeof(double), "target array");
  array_bytes(rows, sizeof(SampleRecord*), "sample array");

  state.current_set.count = 0;
  state.current_set.targets = nullptr;
  state.current_set.samples = nullptr;
  state.targets = Array<double>(rows, "target array");
  state.samples = Array<SampleRecord*>(rows, "sample array");
  state.entry_pool = Array<SampleEntry>(pool_entries, "record block");

  SampleEntry* pool = state.entry_pool.data();
  std::size_t r = 0;  // read position in gram, never reset
  std::size_t e = 0;  // write position in the pool, never reset
  for (std::size_t i = 0; i < rows; ++i) {
    state.samples[i] = &pool[e];
    state.targets[i] = targets[i];
    pool[e].index = 1;
    pool[e].value = static_cast<double>(i + 1);
    ++e;
    for (std::size_t p = 0; p < cols; ++p) {
      pool[e].index = static_cast<std::int32_t>(p + 2);
      pool[e].value = gram[r];
      ++e;
      ++r;
    }
  }
  state.current_set.count = M;
  state.current_set.targets = state.targets.data();
  state.current_set.samples = state.samples.data();
}

}  // namespace pelvandor
