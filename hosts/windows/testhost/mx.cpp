// libmx of the test host: real, full matrices of class double (all that
// Pelvandor creates) or single (a Gram matrix the runner may pass in).
#include <stdint.h>
#include <stdlib.h>

#include "testhost.h"

struct mxArray_tag {
  size_t rows;
  size_t cols;
  bool single;
  void* real;  // rows * cols doubles or floats, column-major; null when empty
};

namespace {

mxArray* create(size_t rows, size_t cols, bool single) {
  const size_t element = single ? sizeof(float) : sizeof(double);
  if (cols != 0 && rows > SIZE_MAX / element / cols) return nullptr;
  mxArray* array = static_cast<mxArray*>(malloc(sizeof(mxArray)));
  if (!array) return nullptr;
  array->rows = rows;
  array->cols = cols;
  array->single = single;
  array->real = nullptr;
  if (rows * cols != 0) {
    array->real = calloc(rows * cols, element);
    if (!array->real) {
      free(array);
      return nullptr;
    }
  }
  return array;
}

}  // namespace

extern "C" {

// As in MATLAB's interleaved API, mxGetPr gives null for a matrix that is
// not double, so an entry that reads a single matrix through it fails at
// once instead of reading floats as doubles. mxGetData gives the real data
// of any class.
TESTHOST_API double* mxGetPr(const mxArray* array) {
  return array->single ? nullptr : static_cast<double*>(array->real);
}
TESTHOST_API void* mxGetData(const mxArray* array) { return array->real; }
TESTHOST_API size_t mxGetM(const mxArray* array) { return array->rows; }
TESTHOST_API size_t mxGetN(const mxArray* array) { return array->cols; }
TESTHOST_API bool mxIsDouble(const mxArray* array) { return !array->single; }
TESTHOST_API bool mxIsSingle(const mxArray* array) { return array->single; }
TESTHOST_API bool mxIsComplex(const mxArray*) { return false; }
TESTHOST_API bool mxIsSparse(const mxArray*) { return false; }

// Zeros, like MATLAB. Null when memory runs out, when the element count
// does not fit, or for complex matrices, which this host does not make.
TESTHOST_API mxArray* mxCreateDoubleMatrix_730(size_t rows, size_t cols, mxComplexity complexity) {
  if (complexity != mxREAL) return nullptr;
  return create(rows, cols, false);
}

TESTHOST_API mxArray* testhost_create_single_matrix(size_t rows, size_t cols) { return create(rows, cols, true); }

TESTHOST_API void mxDestroyArray(mxArray* array) {
  if (!array) return;
  free(array->real);
  free(array);
}

}  // extern "C"
