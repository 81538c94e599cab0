// What the entry reads off the host's input matrices, as plain data, so that
// checking, decoding and training need no host.
#pragma once

#include <cstddef>

namespace pelvandor {

struct HostMatrix {
  const void* data;  // real part, column-major: doubles, or floats when is_single
  std::size_t rows;
  std::size_t cols;
  bool is_double;
  bool is_single;
  bool is_complex;
  bool is_sparse;
  const double* doubles() const { return static_cast<const double*>(data); }
};

constexpr int input_count = 3;

// A host matrix, with the row numbers and column starts of a sparse one
// (the feature-vector entries read sparse data).
struct FeatureHostMatrix {
  HostMatrix matrix;
  const std::size_t* sparse_rows = nullptr;
  const std::size_t* sparse_starts = nullptr;
};

}  // namespace pelvandor
