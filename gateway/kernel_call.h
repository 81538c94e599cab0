// The host-free part of one pelvandor_kernel_mex call, the kernel values
// pelvandor_predict evaluates a feature model with:
//   K = pelvandor_kernel_mex (A, B, [kernel degree gamma coef0])
// K(t, s) = k(A(t, :), B(s, :)) by the formulas training uses. A and B are
// real feature matrices (full double or single, or sparse double) with as
// many columns; every value must be finite. Errors name
// "pelvandor_predict:<mnemonic>".
#pragma once

#include "gateway/fit_call.h"

namespace pelvandor {

constexpr int kernel_input_count = 3;

// Checks the inputs; returns the shape of K.
void check_kernel_inputs(int outputs_requested, int inputs_given, const FeatureHostMatrix inputs[kernel_input_count]);

// Fills out (A's rows x B's rows, column-major).
void kernel_values(const FeatureHostMatrix inputs[kernel_input_count], double* out, int workers);

}  // namespace pelvandor
