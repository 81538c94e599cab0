// libmx of the test host: the stand-in's matrices (hosts/standin/array.cpp,
// built into this library), and what the runners need beyond mex.h.
#include "standin.h"
#include "testhost.h"

extern "C" {

TESTHOST_API mxArray* testhost_create_single_matrix(size_t rows, size_t cols) {
  return standin::create(standin::Kind::single_full, rows, cols);
}

TESTHOST_API mxArray* testhost_create_sparse_matrix(size_t rows, size_t cols, size_t nzmax) {
  return standin::create(standin::Kind::double_sparse, rows, cols, nzmax);
}

TESTHOST_API mxArray* testhost_create_char_matrix(size_t rows, size_t cols) {
  return standin::create(standin::Kind::char_array, rows, cols);
}

TESTHOST_API void mxDestroyArray(mxArray* array) { standin::destroy(array); }

}  // extern "C"
