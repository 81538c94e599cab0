// Checks of everything a caller passes, before any training. Each failure
// throws an Error with identifier "Pelvandor:<mnemonic>" and a message that
// says what was wrong and what is expected.
#pragma once

#include "gateway/host_inputs.h"

namespace pelvandor {

// Exactly three inputs; at most five outputs.
void validate_call_counts(int output_count_requested, int input_count_given);

// Types, shapes and values of the three inputs, including the parameters
// each formulation reads and the feasibility of nu for nu_svc. The scan of
// every Gram value for NaN and infinity may be left to the caller
// (check_gram_values false), which does it while copying the values.
void validate_inputs(const HostMatrix inputs[input_count], bool check_gram_values = true);

// The error for a NaN or infinite Gram value at storage position e of an
// l x l matrix.
[[noreturn]] void fail_gram_not_finite(std::size_t e, std::size_t l, double value);

}  // namespace pelvandor
