// The host-free part of one pelvandor_kernel_mex call, in one of two forms
// for pelvandor_predict. The kernel values it evaluates a feature model
// with:
//   K = pelvandor_kernel_mex (A, B, [kernel degree gamma coef0])
// K(t, s) = k(A(t, :), B(s, :)) by the formulas training uses. A and B are
// real feature matrices (full double or single, or sparse double) with as
// many columns; every value must be finite. And the class probabilities
// of a classification model fitted with probability information, by the
// rules of training/class_probabilities.h (the same bits on every
// platform):
//   P = pelvandor_kernel_mex ('probabilities', values, ProbA, ProbB)
// values: the m x q decision values (q = k(k-1)/2 class pairs, in the
// order of rho; q = 0 for one class), ProbA and ProbB: q values each (any
// shape), all real full double and finite. P is m x k (m x 1 of ones for
// one class). Errors name "pelvandor_predict:<mnemonic>"; the core's own
// "Pelvandor:<mnemonic>" (outOfMemory, tooLarge) are renamed so
// (predict_identifier).
#pragma once

#include <cstddef>

#include "gateway/fit_call.h"

namespace pelvandor {

// "Pelvandor:<mnemonic>" of the core as "pelvandor_predict:<mnemonic>".
const char* predict_identifier(const char* identifier, char* room, std::size_t room_size);

constexpr int kernel_input_count = 3;

// Checks the inputs; returns the shape of K.
void check_kernel_inputs(int outputs_requested, int inputs_given, const FeatureHostMatrix inputs[kernel_input_count]);

// Fills out (A's rows x B's rows, column-major).
void kernel_values(const FeatureHostMatrix inputs[kernel_input_count], double* out, int workers);

// The probability form: its name, then values, ProbA and ProbB.
constexpr int probability_input_count = 4;
constexpr const char* probability_form = "probabilities";

// Refuses a first input of text that names no form (`text`: its
// characters, or "" when they were too many to read).
void check_form_name(const char* text);

struct ProbabilityShape {
  std::size_t rows;     // m
  std::size_t classes;  // k
};

// Checks the three matrices after the form's name (values, ProbA, ProbB);
// returns the shape of P.
ProbabilityShape check_probability_inputs(int outputs_requested, int inputs_given,
                                          const HostMatrix inputs[probability_input_count - 1]);

// Fills out (m x k, column-major).
void probability_values(const HostMatrix inputs[probability_input_count - 1], const ProbabilityShape& shape,
                        double* out);

}  // namespace pelvandor
