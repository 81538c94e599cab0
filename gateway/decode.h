// Turns the host's three inputs, as plain arrays of doubles with their
// dimensions, into TrainParams and a TrainingSet of Gram-form records.
// Nothing here calls the host.
#pragma once

#include <cstdint>

#include "gateway/call_state.h"

namespace pelvandor {

// Number of parameter elements read: 0 to 10 (element 0 is not read).
constexpr int parameter_count = 11;

// Fills state.current_params from the first 11 doubles of input 3.
// Elements 7 and 10 must have been checked to truncate into int32.
void decode_params(CallState& state, const double* parameters);

// Fills state.current_set and state.entry_pool from the M x N Gram data
// (column-major, read once in storage order) and the first M targets.
// Record i holds the serial entry {1, i + 1} and then the doubles
// gram[i*N] .. gram[i*N + N - 1] as entries {p + 2, value}, p = 0..N-1.
// Throws "Pelvandor:tooLarge" if the block cannot be sized and
// "Pelvandor:outOfMemory" if it cannot be allocated.
// Large blocks are filled by up to `workers` threads, each writing whole
// records; the block is the same byte for byte. When `first_non_finite` is
// given, it receives the storage position of the first Gram value copied
// that is NaN, infinite or beyond single precision, or M N when there is
// none.
void build_training_set(CallState& state, std::int32_t M, std::int32_t N, const double* gram,
                        const double* targets, int workers = 1, std::size_t* first_non_finite = nullptr);

// Truncation toward zero; the value must lie strictly within
// (INT32_MIN - 1, INT32_MAX + 1).
bool fits_int32_after_truncation(double value);
std::int32_t truncate_to_int32(double value);

}  // namespace pelvandor
