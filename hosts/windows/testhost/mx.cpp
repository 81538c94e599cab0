// libmx of the test host: real, full double matrices only, which is all
// Pelvandor creates and all the runner passes in.
#include <stdint.h>
#include <stdlib.h>

#include "testhost.h"

struct mxArray_tag {
  size_t rows;
  size_t cols;
  double* real;  // rows * cols doubles, column-major; null when empty
};

extern "C" {

TESTHOST_API double* mxGetPr(const mxArray* array) { return array->real; }
TESTHOST_API size_t mxGetM(const mxArray* array) { return array->rows; }
TESTHOST_API size_t mxGetN(const mxArray* array) { return array->cols; }
TESTHOST_API bool mxIsDouble(const mxArray*) { return true; }
TESTHOST_API bool mxIsComplex(const mxArray*) { return false; }
TESTHOST_API bool mxIsSparse(const mxArray*) { return false; }

// Zeros, like MATLAB. Null when memory runs out, when the element count
// does not fit, or for complex matrices, which this host does not make.
TESTHOST_API mxArray* mxCreateDoubleMatrix_730(size_t rows, size_t cols, mxComplexity complexity) {
  if (complexity != mxREAL) return nullptr;
  if (cols != 0 && rows > SIZE_MAX / sizeof(double) / cols) return nullptr;
  mxArray* array = static_cast<mxArray*>(malloc(sizeof(mxArray)));
  if (!array) return nullptr;
  array->rows = rows;
  array->cols = cols;
  array->real = nullptr;
  if (rows * cols != 0) {
    array->real = static_cast<double*>(calloc(rows * cols, sizeof(double)));
    if (!array->real) {
      free(array);
      return nullptr;
    }
  }
  return array;
}

TESTHOST_API void mxDestroyArray(mxArray* array) {
  if (!array) return;
  free(array->real);
  free(array);
}

}  // extern "C"
