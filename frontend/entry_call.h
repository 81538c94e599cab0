// One call of the entry (mexFunction) through the built-in host layer, on
// variables read from a MAT-file.
#pragma once

#include "builtin_host.h"
#include "mat_io.h"

#include <vector>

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

// What a sparse matrix is whose values the reader does not give; the fit
// and kernel calls throw FileError with this message for one.
extern const char sparse_without_values[];

// pelvandor_fit's entry (pelvandor_fit_entry) on the features (a real
// sparse matrix with its values), the targets, the options (FitOption
// order) and the class weights (m x 2 [label factor] rows, column-major);
// its eight outputs.
EntryResult call_fit_entry(const MatVariable& data, const MatVariable& targets, const std::vector<double>& options,
                           const std::vector<double>& weights);

// The cross-validation entry (pelvandor_cv_entry) on the features, the
// targets, a fit_option_count x cells option matrix (column-major), the
// class weights and each sample's fold number; its one output, the l x cells
// predictions.
EntryResult call_cv_entry(const MatVariable& data, const std::vector<double>& targets,
                          const std::vector<double>& options, std::size_t cells, const std::vector<double>& weights,
                          const std::vector<double>& folds);

// The kernel entry (pelvandor_kernel_entry): the m x n kernel values
// between the test rows and the support vectors, kernel_options being
// [kernel degree gamma coef0].
EntryResult call_kernel_entry(const MatVariable& test, const MatVariable& support, const double kernel_options[4]);

}  // namespace frontend
