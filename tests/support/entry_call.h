// Calling the entry through the built-in host with plain vectors, in the
// unit tests: builtin_host::host_call with its output captured, and the host's
// own checks as test expectations.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "builtin_host.h"

namespace fixtures {

using Matrix = builtin_host::Matrix;
using EntryResult = builtin_host::CallResult;

Matrix column(const std::vector<double>& v);
Matrix square(const std::vector<double>& column_major);
// The same matrix handed to the entry in single precision (each value
// narrowed to float).
Matrix single(Matrix m);

// Calls the entry with the given inputs and nlhs output slots; captures
// standard output, standard error and the console; expects that the entry
// wrote only to its output slots, left every input as it was, bit for bit,
// and left no host matrix behind.
EntryResult call(const std::vector<Matrix>& inputs, int nlhs = 5);

bool same_bits(const Matrix& a, const Matrix& b);
bool same_outputs(const EntryResult& a, const EntryResult& b);

}  // namespace fixtures
