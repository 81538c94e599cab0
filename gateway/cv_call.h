// The host-free part of one pelvandor_cv_mex call: cross-validation of
// feature-kernel fits over a grid of option sets, every (cell, fold) pair a
// task of its own, the tasks shared out among the CPUs. Inputs:
//   1 data     l x d features (real double or single, full; or sparse double)
//   2 y        at least l targets
//   3 options  fit_option_count x cells: each column one cell's options, as
//              input 3 of pelvandor_fit_mex (gateway/fit_call.h); a feature
//              kernel each
//   4 weights  m x 2 rows of [label factor] (m may be 0), for every cell
//   5 folds    l fold numbers, whole numbers >= 1
// Output: the l x cells predictions; column c holds, for every sample, the
// prediction of cell c's model trained on the samples outside its fold.
//
// Each task trains exactly as pelvandor_fit does on the fold's training rows
// (data(tr, :), tr ascending, in the data's own kind: the same checks,
// default gamma, balanced class weights from the fold's own targets) and
// predicts the fold's rows with the decisions of pelvandor_predict, so every
// prediction has the bits of that per-fold loop on any number of CPUs.
// Errors of the options, data and targets come before any training, with
// pelvandor_fit's identifiers ("Pelvandor:<mnemonic>" of the shared checks
// is renamed by the entry, as fit_identifier does); the folds' errors
// "pelvandor_cv:<mnemonic>". A failing task reports the error of the first
// failing (cell, fold) in cell-major order.
#pragma once

#include <cstdint>

#include "gateway/host_inputs.h"

namespace pelvandor {

constexpr int cv_input_count = 5;

struct CvOptions {
  int workers = 1;                          // CPUs for all tasks together
  bool (*interrupt_pending)() = nullptr;    // the host's query, polled on the calling thread only
  // The most tasks trained at once (0: as the CPUs and memory allow); for
  // tests. Results do not depend on it.
  int most_at_once = 0;
};

// Exactly five inputs and at most one output.
void validate_cv_counts(int outputs_requested, int inputs_given);

// Checks everything, then trains and predicts every task; `predicted`
// holds l x cells doubles, column-major.
void cross_validate(const FeatureHostMatrix inputs[cv_input_count], double* predicted, const CvOptions& options);

}  // namespace pelvandor
