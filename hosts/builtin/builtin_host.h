// The built-in host: the host functions the entries call (declared in
// hosts/matlab/mex.h, implemented by the host stand-in of hosts/standin),
// so that the very same entries run with no MATLAB or Octave installed.
// Tests and the command-line front end build their inputs with these
// helpers and call an entry through `host_call`, which turns the host error
// call into a result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"
#include "standin.h"

namespace builtin_host {

using Kind = standin::Kind;

// A new matrix of the given kind; `values` (rows x cols doubles,
// column-major) may be null for zeros. A sparse matrix keeps the non-zero
// values (in compressed columns); a complex one has them as its real part;
// a char matrix their codes (0 for a value outside 0..65535). Null when
// memory is short.
mxArray* create(std::size_t rows, std::size_t cols, const double* values, Kind kind = Kind::double_full);
// A new real, full single-precision matrix; `values` (rows x cols floats)
// may be null for zeros. Null when memory is short.
mxArray* create_single(std::size_t rows, std::size_t cols, const float* values);
// A new real sparse matrix with room for `nzmax` values and none stored
// yet, to be filled through mxGetPr, mxGetIr and mxGetJc as in MATLAB.
mxArray* create_sparse(std::size_t rows, std::size_t cols, std::size_t nzmax);
void destroy(mxArray* array);
std::size_t rows(const mxArray* array);
std::size_t cols(const mxArray* array);
// The data of a double matrix, or of a single one; writable, so that a
// large matrix can be filled in place.
const double* values(const mxArray* array);
double* double_values(mxArray* array);
float* single_values(mxArray* array);

// The entry point of a module: mexFunction, or an entry under a name of its
// own that a test program links beside others.
using Entry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// A matrix as plain data: rows x cols values, column-major, and the class
// of host matrix it is handed over as (single: each value narrowed to
// float; sparse: its non-zero values; complex: the real part; char: the
// codes, as `create` makes them).
struct Matrix {
  std::size_t rows = 0, cols = 0;
  std::vector<double> values;
  Kind kind = Kind::double_full;
};

// A host matrix of that description (null when memory is short), and the
// description of a host matrix (a sparse one with its zeros filled in).
mxArray* to_host(const Matrix& m);
Matrix from_host(const mxArray* array);

struct CallOptions {
  Entry entry = nullptr;  // null: mexFunction
  int nlhs = 5;
  // Standard output, standard error and the console (mexPrintf) into the
  // result instead of the process's streams.
  bool capture = false;
  // > 0: the interrupt flag rises at that poll of this call (cleared after
  // it); 0 leaves the flag as the caller set it.
  long interrupt_after_polls = 0;
};

// One call of an entry.
struct CallResult {
  bool failed = false;  // the entry called mexErrMsgIdAndTxt
  std::string identifier, message;
  std::vector<Matrix> outputs;    // copies of the output slots it filled, in order
  std::string out, err, console;  // with capture: what it wrote to each
  double seconds = 0;             // wall clock of the entry call
  // What the entry did that no host allows, or "": it wrote past its output
  // slots, changed an input, or left host matrices behind.
  std::string fault;
};

// Calls the entry with host matrices made from `inputs` (released after
// the call, and checked to be unchanged), or with the caller's own
// matrices, which stay the caller's. The outputs are copied into the
// result and released. One call at a time: the captured streams and the
// count of live matrices belong to the whole process.
CallResult host_call(const std::vector<Matrix>& inputs, const CallOptions& options = {});
CallResult host_call(const std::vector<const mxArray*>& inputs, const CallOptions& options = {});

// Calls `entry` (mexFunction when null) as the host does: on an error the
// output slots the entry filled are released and set to null, and the
// result holds the identifier and message; on success the outputs stay in
// `plhs`, the caller's (the result's outputs stay empty).
CallResult call_entry(Entry entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
CallResult call_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Number of matrices created and not yet destroyed.
long live_matrices();

// The interrupt flag the entry polls while training (the built-in Ctrl-C).
// `after_polls` > 0 raises it at that poll; 0 clears it.
void request_interrupt(long after_polls);

}  // namespace builtin_host
