// What the entry reads off the host's input matrices, as plain data, so that
// checking, decoding and training need no host.
#pragma once

#include <cstddef>

namespace pelvandor {

struct HostMatrix {
  const double* data;  // real part, column-major
  std::size_t rows;
  std::size_t cols;
  bool is_double;
  bool is_complex;
  bool is_sparse;
};

constexpr int input_count = 3;

}  // namespace pelvandor
