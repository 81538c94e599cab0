// Checks of everything a caller passes, before any training. Each failure
// throws an Error with identifier "Pelvandor:<mnemonic>" and a message that
// says what was wrong and what is expected.
#pragma once

#include "gateway/host_inputs.h"

namespace pelvandor {

// Exactly three inputs; at most five outputs.
void validate_call_counts(int output_count_requested, int input_count_given);

// Types, shapes and values of the three inputs, including the parameters
// each formulation reads and the feasibility of nu for nu_svc. The Gram
// values themselves are checked while they are copied into the records
// (build_training_set), so they are read once.
void validate_inputs(const HostMatrix inputs[input_count]);

// Kernel values are held in single precision, and the curvature of a pair,
// K_ii + K_jj +- 2 K_ij, is held in single precision too: a Gram value must
// be finite and at most a quarter of the largest float in magnitude (beyond
// that the curvature overflows, the solver's steps vanish and it runs to its
// pass limit).
constexpr double gram_value_limit = 3.4028234663852886e38 / 4;  // FLT_MAX / 4, exact
inline bool gram_value_fits(double value) { return value >= -gram_value_limit && value <= gram_value_limit; }

// The error for a Gram value that does not fit, at storage position e of an
// l x l matrix: "Pelvandor:gramNotFinite" for NaN and infinities,
// "Pelvandor:gramRange" for finite values beyond single precision.
[[noreturn]] void fail_gram_value(std::size_t e, std::size_t l, double value);

}  // namespace pelvandor
