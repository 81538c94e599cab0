// A variable of a MAT-file as the entry sees it: its size, its kind and,
// for a real full double or single matrix, its values. Version 5 files
// also give the contents of the kinds a model struct is made of: logical
// arrays, character arrays, real sparse matrices and structs; and the
// values of real full integer arrays (int8 ... uint64), which only the
// targets of a feature fit take.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frontend {

struct MatVariable {
  enum class Kind { real_double, real_single, complex_double, sparse, other, logical, text, structure, integer };
  Kind kind = Kind::real_double;
  std::string class_name;  // "double", "single", "int32", "sparse", ... for messages
  std::size_t rows = 0;
  std::size_t cols = 0;              // all trailing dimensions, as MATLAB's mxGetN counts them
  // real_double: rows * cols, column-major; logical: rows * cols as 0 or 1
  // (version 5); integer: rows * cols, each the nearest double, as
  // MATLAB's double () converts (versions 5 and 7.3); sparse: the stored values of a real sparse matrix, when
  // column_start is filled.
  std::vector<double> values;
  std::vector<float> single_values;  // rows * cols, column-major; real_single only

  // sparse (version 5, real, not logical): cols + 1 column starts into
  // row_index and values, the last being their count; row indices from 0,
  // increasing within each column. Empty when the reader did not read the
  // values (complex, or versions 4 and 7.3).
  std::vector<std::size_t> column_start;
  std::vector<std::size_t> row_index;

  // text (version 5): the characters as UTF-8, column-major.
  std::string text;

  // structure (version 5): the field names, and the fields of every
  // element, element by element (element e's field f at
  // e * field_names.size() + f).
  std::vector<std::string> field_names;
  std::vector<MatVariable> fields;

  // The field `name` of a 1 x 1 struct; null when there is none.
  const MatVariable* field(const std::string& name) const {
    if (kind != Kind::structure || rows * cols != 1) return nullptr;
    for (std::size_t f = 0; f < field_names.size(); ++f)
      if (field_names[f] == name) return &fields[f];
    return nullptr;
  }
};

}  // namespace frontend
