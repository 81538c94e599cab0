// One call of the entry (mexFunction) through the built-in host layer, on
// variables read from a MAT-file.
#pragma once

#include "builtin_host.h"
#include "mat_io.h"

namespace frontend {

using OutputMatrix = builtin_host::Matrix;
// outputs: coef, sv, rho, nsv, labels when the call succeeded; seconds: the
// wall clock of the call.
using EntryResult = builtin_host::CallResult;

// Hands K, y and params to the entry as host matrices of their own kind, so
// the module judges complex, sparse and non-double inputs itself; a Ctrl-C
// during the call raises the host's interrupt flag. Throws FileError when
// a host matrix cannot be allocated.
EntryResult call_training_entry(const MatVariable& gram, const MatVariable& targets,
                                const MatVariable& params);

}  // namespace frontend
