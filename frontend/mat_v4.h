// Version 4 MAT-files (MATLAB's -v4): records of a 20-byte header, a name
// and the data, read only after the record is checked to fit in the file.
#pragma once

#include <string>

#include "mat_stream.h"
#include "mat_variable.h"

namespace frontend {

// Whether the file starts with the type word of a version 4 record header
// (in either byte order, of any number format); the rest of the header is
// checked when the file is read.
bool starts_like_v4(const Source& file);

// Reads the first variable called `name` into `out`; false when there is
// none. Walks every record to the end of the file, which must end with
// the last one: version 4 records do not say their own length, so a
// record whose dimensions claim more or less than its data shows only in
// the records that follow it. Throws MatDamage.
bool read_v4(const Source& file, const std::string& name, MatVariable& out);

}  // namespace frontend
