// Tests of pelvandor-train's cross-validation of feature-vector fits:
// --kernel with --cv, --folds and --grid-c/--grid-gamma.
#pragma once

#include <string>

namespace grid_tests {

// root: the source tree (for the M-files); mex_dir: the modules built for
// Octave. Without Octave the comparison with pelvandor_cv and
// pelvandor_grid is skipped.
void run_all(const std::string& root, const std::string& mex_dir);

}  // namespace grid_tests
