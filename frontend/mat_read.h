// Which MAT-file version a file is, and the reading of a variable from the
// versions read by their own structure (4 and 5, compressed or not). The
// one path every variable takes: nothing is read that was not checked
// against the file first. Version 7.3 (HDF5) files are read by mat_v73.
#pragma once

#include <string>

#include "mat_stream.h"
#include "mat_variable.h"

namespace frontend {

enum class MatFormat { v4, v5, v73 };

struct MatLayout {
  MatFormat format = MatFormat::v5;
  bool swap = false;  // version 5: the file's byte order is not this machine's
};

// Throws MatDamage, saying why the file is not a MAT-file of a known version.
MatLayout identify_mat_file(const Source& file);

// Reads the first variable called `name` into `out`; false when there is
// none. Throws MatDamage when the file does not hold what it claims; for a
// version 7.3 layout, too, as it cannot be read from a Source.
bool read_mat_variable(const Source& file, const MatLayout& layout, const std::string& name, MatVariable& out);

}  // namespace frontend
