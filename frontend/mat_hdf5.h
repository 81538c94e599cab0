// The HDF5 side of reading version 7.3 MAT-files, run only in the child
// process of mat_v73.cpp: libmatio and HDF5 look at the file's metadata
// and answer with a plan (mat_v73_plan.h); they never hand over values.
#pragma once

#include <string>

#include "mat_v73_plan.h"

namespace frontend {

// Whether this build has HDF5 (its headers were found when it was built).
bool hdf5_available();

// Opens the file with HDF5 and libmatio: status found, or damaged and why.
V73Plan hdf5_open_plan(const std::string& path);

// What variable `name` is and where its values lie.
V73Plan hdf5_variable_plan(const std::string& path, const std::string& name);

}  // namespace frontend
