// The built-in host: a minimal matrix type and the host functions the entry
// calls (declared in hosts/matlab/mex.h), so that the very same entry runs
// with no MATLAB or Octave installed. Tests and the command-line front end
// build their inputs with these helpers and call the entry through
// call_entry, which turns the host error call into a result.
#pragma once

#include <cstddef>
#include <string>

#include "mex.h"

namespace builtin_host {

enum class Kind { double_full, double_sparse, double_complex, char_array, single_full };

// A new matrix of the given kind; `values` (rows x cols doubles,
// column-major) may be null for zeros. Null when memory is short.
mxArray* create(std::size_t rows, std::size_t cols, const double* values, Kind kind = Kind::double_full);
// A new real, full single-precision matrix; `values` (rows x cols floats)
// may be null for zeros. Null when memory is short.
mxArray* create_single(std::size_t rows, std::size_t cols, const float* values);
void destroy(mxArray* array);
std::size_t rows(const mxArray* array);
std::size_t cols(const mxArray* array);
// The data of a double matrix, or of a single one; writable, so that a
// large matrix can be filled in place.
const double* values(const mxArray* array);
double* double_values(mxArray* array);
float* single_values(mxArray* array);

struct CallResult {
  bool failed = false;
  std::string identifier;
  std::string message;
};

// Calls mexFunction. On an error the output slots the entry filled are
// released and set to null; on success the caller owns them.
CallResult call_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Number of matrices created and not yet destroyed.
long live_matrices();

// The interrupt flag the entry polls while training (the built-in Ctrl-C).
// `after_polls` > 0 raises it at that poll; 0 clears it.
void request_interrupt(long after_polls);

}  // namespace builtin_host
