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

// Kernel values are held in single precision: a Gram value must be finite
// and no larger in magnitude than the largest float.
inline bool gram_value_fits(double value) { return value >= -3.4028234663852886e38 && value <= 3.4028234663852886e38; }

// The error for a Gram value that does not fit, at storage position e of an
// l x l matrix: "Pelvandor:gramNotFinite" for NaN and infinities,
// "Pelvandor:gramRange" for finite values beyond single precision.
[[noreturn]] void fail_gram_value(std::size_t e, std::size_t l, double value);

}  // namespace pelvandor
