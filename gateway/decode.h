// Turns the host's three inputs, as plain arrays with their dimensions,
// into TrainParams and a TrainingSet over the host's Gram matrix. Nothing
// here calls the host.
#pragma once

#include <cstdint>

#include "gateway/call_state.h"

namespace pelvandor {

// Number of parameter elements read: 0 to 10 (element 0 is not read).
constexpr int parameter_count = 11;

// Fills state.current_params from the first 11 doubles of input 3.
// Elements 7 and 10 must have been checked to truncate into int32.
void decode_params(CallState& state, const double* parameters);
// The same into any record (kernel `matrix`, no weights).
void decode_params_into(TrainParams& params, const double* parameters);

// Fills state.current_set with the M samples of the host's M x N Gram
// matrix (M = N), at places 0 .. M - 1, and a copy of the first M targets.
// The matrix is read where the host keeps it from then on, never copied and
// never written: the kernel value of samples i and j is its element in row
// j, column i. Throws "Pelvandor:tooLarge" if the arrays cannot be sized and
// "Pelvandor:outOfMemory" if they cannot be allocated.
void build_training_set(CallState& state, std::int32_t M, std::int32_t N, const GramMatrix& gram,
                        const double* targets);

// Truncation toward zero; the value must lie strictly within
// (INT32_MIN - 1, INT32_MAX + 1).
bool fits_int32_after_truncation(double value);
std::int32_t truncate_to_int32(double value);

}  // namespace pelvandor
