// Cross-validation of pelvandor_fit on feature vectors, the way
// mfiles/pelvandor_cv.m's Name/Value form does it: the same folds (the rules
// of cross_validation.h, or the user's fold numbers), every cell's folds
// trained and predicted in one call of the cross-validation entry, the same
// scores; and the best cell of a grid C x gamma as mfiles/pelvandor_grid.m
// picks it. Both give the M-functions' bits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "args.h"
#include "mat_variable.h"
#include "predict.h"

namespace frontend {

// One cell: the C and gamma it trains with.
struct GridCell {
  double C = 1;
  double gamma = 0;
};

// The cells of the table numel(Cs) x numel(gammas) in column-major order
// (C varying fastest), as pelvandor_cv's Grid takes them.
std::vector<GridCell> grid_cells(const std::vector<double>& Cs, const std::vector<double>& gammas);

struct FeatureCrossValidation {
  // The module rejected the inputs: its identifier and message; the other
  // fields are then not filled.
  bool failed = false;
  std::string identifier;
  std::string message;

  Formulation formulation = Formulation::c_svc;
  std::size_t cells = 0;
  std::size_t folds = 0;            // the highest fold number
  std::vector<double> fold;         // l: each sample's fold number, from 1
  std::vector<std::size_t> fold_sizes;  // folds
  std::vector<double> predicted;    // l x cells, column-major
  std::vector<double> fold_scores;  // folds x cells; NaN for a fold without samples
  std::vector<double> scores;       // cells: pooled over all samples
  double seconds = 0;               // wall clock of the whole cross-validation
};

// Cross-validates the fit `fit` (its C and gamma replaced by each cell's)
// on `data` and `targets`, with `folds` fold numbers (l of them, whole
// numbers >= 1) when given, else `kfold` folds. Throws CvArgumentError
// (cross_validation.h) for fewer than l targets, kfold outside 2 .. l, or
// bad fold numbers (not whole, below 1 or above 1000000), and FileError for a sparse matrix without its values;
// targets that are not real double or single fail as pelvandor_fit:inputType.
// Prints pelvandor_fit's warning for every weight label that a fold's
// training samples lack.
FeatureCrossValidation cross_validate_features(const FitSettings& fit, const std::vector<GridCell>& cells,
                                               const MatVariable& data, const MatVariable& targets,
                                               const MatVariable* folds, std::size_t kfold);

struct BestCell {
  double C;
  double gamma;
  double score;  // all NaN when every score is NaN
};

// pelvandor_grid's choice: the highest score (the lowest for regression),
// NaN ignored, ties to the smaller C, then the smaller gamma.
BestCell best_cell(const std::vector<double>& Cs, const std::vector<double>& gammas,
                   const std::vector<double>& scores, Formulation formulation);

}  // namespace frontend
