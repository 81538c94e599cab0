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
// matrix may be double or single; the targets and parameters are double.
// The Gram values themselves are checked afterwards, by check_gram_values
// (gateway/gram_scan.h).
void validate_inputs(const HostMatrix inputs[input_count]);

// The checks of the parameters (the 11-element vector) and of the l targets
// they train, as validate_inputs makes them.
void validate_training_values(std::size_t l, const double* targets, const double* parameters);

}  // namespace pelvandor
