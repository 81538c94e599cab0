// Cross-validation on a precomputed kernel matrix, the way
// mfiles/pelvandor_cv.m does it: the same folds, each fold's model trained
// through the entry on K(tr, tr), its samples predicted by the rules of
// predict.h on K(te, tr), and the same scores, bit for bit.
//
// Folds: for c_svc and nu_svc (params(8) truncated toward zero is 0 or 1)
// the r-th sample of each class (labels truncated toward zero; each NaN a
// class of its own) goes to fold (r - 1) mod folds; otherwise sample i goes
// to fold i mod folds (0-based here, 1-based in the M-function and in the
// files pelvandor-train writes). The training set of a fold is every sample
// outside it, in its original order. A fold that gets no sample trains
// nothing and scores NaN.
//
// Scores: classification, the fraction of samples whose predicted label
// equals the truncated target; one_class, the fraction predicted +1;
// regression, the mean squared error, squared errors summed in sample order.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "mat_io.h"
#include "predict.h"

namespace frontend {

// Arguments the cross-validation refuses before any training; `mnemonic`
// is that of the M-function's identifier (pelvandor_cv:<mnemonic>):
// gramShape, targets or folds.
struct CvArgumentError : std::runtime_error {
  CvArgumentError(const std::string& mnemonic_, const std::string& message)
      : std::runtime_error(message), mnemonic(mnemonic_) {}
  std::string mnemonic;
};

// The fold (0 .. folds-1) of each of the l samples.
std::vector<std::size_t> assign_folds(const double* targets, std::size_t l, std::size_t folds, bool stratified);

// The score of predictions against their targets (n of each); NaN when n
// is 0. `formulation` decides the kind of score.
double cv_score(Formulation formulation, const double* predicted, const double* targets, std::size_t n);

struct CrossValidation {
  // The module rejected the inputs or a fold's training: its identifier
  // and message; the other fields are then not filled.
  bool failed = false;
  std::string identifier;
  std::string message;

  Formulation formulation = Formulation::c_svc;
  std::vector<std::size_t> fold;    // l: the fold of each sample, 0-based
  std::vector<double> predicted;    // l: each sample's prediction by the model of its fold
  std::vector<double> fold_scores;  // folds: the score of each fold's samples; NaN for an empty fold
  std::vector<std::size_t> fold_sizes;
  double score = 0;                 // pooled over all samples
  double seconds = 0;               // wall clock of the whole cross-validation
};

// Cross-validates on K, y and params as read from a MAT-file. Throws
// CvArgumentError for a K that is empty or not square, fewer than l
// targets, or folds outside 2 .. l. K may be double or single (its training
// sub-matrices are then single, its test kernels the same values as
// doubles); inputs of other kinds, and a y or params that is not double, go
// to the entry whole, which rejects them (failed is set).
// The module prints its lines on standard output for every fold.
CrossValidation cross_validate(const MatVariable& gram, const MatVariable& targets, const MatVariable& params,
                               std::size_t folds);

}  // namespace frontend
