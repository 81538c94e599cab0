// Tests of pelvandor-train --kernel and pelvandor-predict on model structs.
#pragma once

#include <string>

namespace feature_tests {

// root: the source tree (for the M-files); mex_dir: the modules built for
// Octave. Without Octave the comparison with the M-files is skipped.
void run_all(const std::string& root, const std::string& mex_dir);

}  // namespace feature_tests
