// A variable of a MAT-file as the entry sees it: its size, its kind and,
// for a real full double or single matrix, its values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frontend {

struct MatVariable {
  enum class Kind { real_double, real_single, complex_double, sparse, other };
  Kind kind = Kind::real_double;
  std::string class_name;  // "double", "single", "int32", "sparse", ... for messages
  std::size_t rows = 0;
  std::size_t cols = 0;              // all trailing dimensions, as MATLAB's mxGetN counts them
  std::vector<double> values;        // rows * cols, column-major; real_double only
  std::vector<float> single_values;  // rows * cols, column-major; real_single only
};

}  // namespace frontend
