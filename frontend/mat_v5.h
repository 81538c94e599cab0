// Version 5 MAT-files (MATLAB's -v6 and, with compressed elements, -v7),
// read by their own structure: every element's tag is checked against the
// element that holds it and against the file before its data is read.
#pragma once

#include <string>

#include "mat_stream.h"
#include "mat_variable.h"

namespace frontend {

constexpr std::uint64_t mat_v5_header_bytes = 128;

// Reads the first variable called `name` into `out`; false when there is
// none. `swap`: the file's byte order is not this machine's. Also walks
// the elements after it, so a truncated file is refused whichever variable
// is read. Throws MatDamage.
bool read_v5(const Source& file, bool swap, const std::string& name, MatVariable& out);

}  // namespace frontend
