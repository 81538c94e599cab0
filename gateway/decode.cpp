#include "gateway/decode.h"

#include <cmath>
#include <vector>

#include "common/threads.h"
#include "gateway/validate_inputs.h"

#if PELVANDOR_HAS_THREADS
#include <thread>
#endif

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

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// Records first to last - 1: record i starts at entry i (N + 1) of the block
// and holds column i of the Gram data, which starts at i N. Returns the
// storage position of the first Gram value copied that does not fit, or
// `none`.
std::size_t fill_records(SampleEntry* pool, SampleRecord** samples, double* set_targets, std::size_t first,
                         std::size_t last, std::size_t cols, const double* gram, const double* targets) {
  std::size_t e = first * (cols + 1);
  std::size_t r = first * cols;
  std::size_t bad = none;
  for (std::size_t i = first; i < last; ++i) {
    samples[i] = &pool[e];
    set_targets[i] = targets[i];
    pool[e].index = 1;
    pool[e].value = static_cast<double>(i + 1);
    ++e;
    for (std::size_t p = 0; p < cols; ++p) {
      pool[e].index = static_cast<std::int32_t>(p + 2);
      pool[e].value = gram[r];
      ++e;
      ++r;
    }
    if (bad == none)
      for (std::size_t p = 0; p < cols; ++p)
        if (!gram_value_fits(pool[e - cols + p].value)) {
          bad = i * cols + p;
          break;
        }
  }
  return bad;
}

}  // namespace

void build_training_set(CallState& state, std::int32_t M, std::int32_t N, const double* gram,
                        const double* targets, int workers, std::size_t* first_non_finite) {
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

  // One read position and one write position walk the data in storage
  // order; split into runs of whole records, threads fill the same bytes.
  std::size_t threads = workers > 1 && pool_entries >= (std::size_t{1} << 22) ? static_cast<std::size_t>(workers) : 1;
  if (threads > 8) threads = 8;
  if (threads > rows) threads = rows > 0 ? rows : 1;
  std::vector<std::size_t> bad(threads + 1, none);
  SampleEntry* pool = state.entry_pool.data();
  SampleRecord** samples = state.samples.data();
  double* set_targets = state.targets.data();
#if PELVANDOR_HAS_THREADS
  std::vector<std::thread> pool_threads;
  pool_threads.reserve(threads);  // may throw, but before any thread runs
  std::size_t started = 1;
  try {
    for (; started < threads; ++started) {
      const std::size_t first = rows * started / threads, last = rows * (started + 1) / threads;
      std::size_t* result = &bad[started];
      pool_threads.emplace_back(
          [=] { *result = fill_records(pool, samples, set_targets, first, last, cols, gram, targets); });
    }
  } catch (...) {
    // A thread could not be started: this one fills what was not handed
    // out. Leaving here with threads running would end the process.
  }
  bad[0] = fill_records(pool, samples, set_targets, 0, rows / threads, cols, gram, targets);
  for (std::thread& t : pool_threads) t.join();
  if (started < threads)
    bad[threads] = fill_records(pool, samples, set_targets, rows * started / threads, rows, cols, gram, targets);
#else
  bad[0] = fill_records(pool, samples, set_targets, 0, rows, cols, gram, targets);
#endif
  if (first_non_finite) {
    *first_non_finite = rows * cols;
    for (std::size_t b : bad)
      if (b != none && b < *first_non_finite) *first_non_finite = b;
  }
  state.current_set.count = M;
  state.current_set.targets = state.targets.data();
  state.current_set.samples = state.samples.data();
}

}  // namespace pelvandor
