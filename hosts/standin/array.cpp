// The stand-in's matrix and the matrix-library functions of mex.h, with
// MATLAB's semantics for what the entries rely on. Every buffer comes from
// calloc, which for a large matrix takes fresh pages from the system without
// writing them, so that whoever fills the matrix (on many threads) touches
// each page first.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "standin.h"

struct mxArray_tag {
  standin::Kind kind;
  size_t rows;
  size_t cols;
  size_t nzmax;  // sparse: the room of ir and of data
  void* data;    // column-major elements, or a sparse matrix's values; null when empty
  mwIndex* ir;   // sparse: the row of each stored value
  mwIndex* jc;   // sparse: cols + 1 offsets, column c's values at [jc[c], jc[c + 1])
};

namespace {

using standin::Kind;

std::atomic<long> live{0};

size_t element_size(Kind kind) {
  switch (kind) {
    case Kind::single_full: return sizeof(float);
    case Kind::char_array: return sizeof(uint16_t);  // mxChar
    default: return sizeof(double);
  }
}

// calloc(count, size), null for a count of 0; `failed` is set when memory is
// short (calloc checks count * size itself).
void* zeros(size_t count, size_t size, bool& failed) {
  if (count == 0) return nullptr;
  void* p = calloc(count, size);
  if (!p) failed = true;
  return p;
}

bool is_double(Kind kind) {
  return kind == Kind::double_full || kind == Kind::double_complex || kind == Kind::double_sparse;
}

// Elements of the data buffer.
size_t data_count(const mxArray* a) { return a->kind == Kind::double_sparse ? a->nzmax : a->rows * a->cols; }

}  // namespace

namespace standin {

mxArray* create(Kind kind, size_t rows, size_t cols, size_t nzmax) {
  const bool sparse = kind == Kind::double_sparse;
  if (sparse) {
    if (nzmax == 0) nzmax = 1;
    if (cols == SIZE_MAX) return nullptr;
  } else if (cols != 0 && rows > SIZE_MAX / element_size(kind) / cols) {
    return nullptr;
  }
  mxArray* a = static_cast<mxArray*>(calloc(1, sizeof(mxArray)));
  if (!a) return nullptr;
  a->kind = kind;
  a->rows = rows;
  a->cols = cols;
  a->nzmax = sparse ? nzmax : 0;
  bool failed = false;
  a->data = zeros(sparse ? nzmax : rows * cols, element_size(kind), failed);
  if (sparse) {
    a->ir = static_cast<mwIndex*>(zeros(nzmax, sizeof(mwIndex), failed));
    a->jc = static_cast<mwIndex*>(zeros(cols + 1, sizeof(mwIndex), failed));
  }
  ++live;
  if (failed) {
    destroy(a);
    return nullptr;
  }
  return a;
}

mxArray* create_sparse_from(size_t rows, size_t cols, const double* values) {
  if (cols != 0 && rows > SIZE_MAX / sizeof(double) / cols) return nullptr;
  size_t stored = 0;
  if (values)
    for (size_t e = 0; e < rows * cols; ++e) stored += values[e] != 0;
  mxArray* a = create(Kind::double_sparse, rows, cols, stored);
  if (!a) return nullptr;
  double* pr = static_cast<double*>(a->data);
  size_t k = 0;
  for (size_t c = 0; c < cols; ++c) {
    a->jc[c] = k;
    for (size_t r = 0; values && r < rows; ++r) {
      const double v = values[c * rows + r];
      if (v == 0) continue;
      a->ir[k] = r;
      pr[k] = v;
      ++k;
    }
  }
  a->jc[cols] = k;
  return a;
}

void destroy(mxArray* a) {
  if (!a) return;
  --live;
  free(a->data);
  free(a->ir);
  free(a->jc);
  free(a);
}

Kind kind(const mxArray* a) { return a->kind; }
void* data(const mxArray* a) { return a->data; }
long live_arrays() { return live.load(); }

std::vector<unsigned char> contents(const mxArray* a) {
  std::vector<unsigned char> bytes;
  auto add = [&](const void* p, size_t size) {
    if (p) bytes.insert(bytes.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + size);
  };
  add(a->data, data_count(a) * element_size(a->kind));
  if (a->kind == Kind::double_sparse) {
    add(a->ir, a->nzmax * sizeof(mwIndex));
    add(a->jc, (a->cols + 1) * sizeof(mwIndex));
  }
  return bytes;
}

}  // namespace standin

extern "C" {

// As in MATLAB's interleaved API, mxGetPr gives null for a matrix that is
// not double, so an entry that reads a single matrix through it fails at
// once instead of reading floats as doubles. mxGetData gives the data of
// any class.
STANDIN_API double* mxGetPr(const mxArray* a) { return is_double(a->kind) ? static_cast<double*>(a->data) : nullptr; }
STANDIN_API void* mxGetData(const mxArray* a) { return a->data; }
STANDIN_API size_t mxGetM(const mxArray* a) { return a->rows; }
STANDIN_API size_t mxGetN(const mxArray* a) { return a->cols; }
STANDIN_API bool mxIsDouble(const mxArray* a) { return is_double(a->kind); }
STANDIN_API bool mxIsSingle(const mxArray* a) { return a->kind == Kind::single_full; }
STANDIN_API bool mxIsComplex(const mxArray* a) { return a->kind == Kind::double_complex; }
STANDIN_API bool mxIsSparse(const mxArray* a) { return a->kind == Kind::double_sparse; }
STANDIN_API bool mxIsChar(const mxArray* a) { return a->kind == Kind::char_array; }

// The characters in column-major order, terminated, into at most `size`
// bytes (a code beyond ASCII as '?'). 1, with as many as fit, when the
// matrix is not char or its characters need more room; 0 otherwise.
STANDIN_API int mxGetString_730(const mxArray* a, char* text, mwSize size) {
  if (size == 0) return 1;
  if (a->kind != Kind::char_array) {
    text[0] = 0;
    return 1;
  }
  const size_t count = a->rows * a->cols;
  const uint16_t* codes = static_cast<const uint16_t*>(a->data);
  const size_t fits = count < size ? count : size - 1;
  for (size_t e = 0; e < fits; ++e) text[e] = codes[e] < 128 ? static_cast<char>(codes[e]) : '?';
  text[fits] = 0;
  return fits == count ? 0 : 1;
}

// Null for a full matrix, as in MATLAB.
STANDIN_API mwIndex* mxGetIr_730(const mxArray* a) { return a->ir; }
STANDIN_API mwIndex* mxGetJc_730(const mxArray* a) { return a->jc; }
// The room of a sparse matrix; the element count of a full one.
STANDIN_API mwSize mxGetNzmax_730(const mxArray* a) { return a->kind == Kind::double_sparse ? a->nzmax : a->rows * a->cols; }

// Zeros, like MATLAB. Null when memory runs out or the element count does
// not fit.
STANDIN_API mxArray* mxCreateDoubleMatrix_730(size_t rows, size_t cols, mxComplexity complexity) {
  return standin::create(complexity == mxREAL ? Kind::double_full : Kind::double_complex, rows, cols);
}

}  // extern "C"
