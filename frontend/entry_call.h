// One call of the entry (mexFunction) through the built-in host layer, on
// variables read from a MAT-file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mat_io.h"

namespace frontend {

struct OutputMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;
};

struct EntryResult {
  bool failed = false;
  std::string identifier;
  std::string message;
  OutputMatrix outputs[5];  // coef, sv, rho, nsv, labels
  double seconds = 0;       // wall clock of the call
};

// Hands K, y and params to the entry as host matrices of their own kind, so
// the module judges complex, sparse and non-double inputs itself; a Ctrl-C
// during the call raises the host's interrupt flag. Throws FileError when
// a host matrix cannot be allocated.
EntryResult call_training_entry(const MatVariable& gram, const MatVariable& targets,
                                const MatVariable& params);

}  // namespace frontend
