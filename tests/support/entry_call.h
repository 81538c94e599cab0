// Calling the entry through the built-in host with plain vectors.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "builtin_host.h"

namespace fixtures {

struct Matrix {
  std::size_t rows = 0, cols = 0;
  std::vector<double> values;
  builtin_host::Kind kind = builtin_host::Kind::double_full;
};

Matrix column(const std::vector<double>& v);
Matrix square(const std::vector<double>& column_major);
// The same matrix handed to the entry in single precision (each value
// narrowed to float).
Matrix single(Matrix m);

struct EntryResult {
  bool failed = false;
  std::string identifier, message, out, err;
  std::vector<Matrix> outputs;  // the slots the caller asked for
};

// Calls the entry with the given inputs and nlhs output slots; captures
// standard output and standard error; checks that the entry left every
// input's data as it was, bit for bit; releases every host matrix.
EntryResult call(const std::vector<Matrix>& inputs, int nlhs = 5);

bool same_bits(const Matrix& a, const Matrix& b);
bool same_outputs(const EntryResult& a, const EntryResult& b);

}  // namespace fixtures
