/*
 * Cross-validates a fit over a list of (C, gamma) cells and picks a winner from a table of scores.
 * cross_validate_features checks its inputs, settles one fold number per sample, hands one option
 * column per cell to a single entry call, and scores the returned predictions per fold and pooled.
 * Its tables are column-major with cells as columns. grid_cells and best_cell agree on C varying
 * fastest, so the scores of a grid can go to best_cell with the same Cs and gammas.
 */
#include "feature_cv.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "cross_validation.h"
#include "entry_call.h"
#include "errors.h"
#include "feature_model.h"
#include "gateway/fit_call.h"

namespace frontend {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const std::size_t highest_fold_number = 1000000;

// Rejections that carry a module identifier are returned this way; wrong sizes and bad fold
// numbers are thrown as CvArgumentError instead.
FeatureCrossValidation failure(const std::string& identifier, const std::string& message) {
  FeatureCrossValidation cv;
  cv.failed = true;
  cv.identifier = identifier;
  cv.message = message;
  return cv;
}

// The first l targets as doubles; empty when they are not real double or
// single.
std::vector<double> target_values(const MatVariable& targets, std::size_t l) {
  // Values past l are dropped. The caller must have checked that at least l exist, since the
  // iterator arithmetic does not.
  if (targets.kind == MatVariable::Kind::real_double) return {targets.values.begin(), targets.values.begin() + l};
  if (targets.kind == MatVariable::Kind::real_single)
    return {targets.single_values.begin(), targets.single_values.begin() + l};
  return {};
}

// Only rows * cols is compared with l, so a row and a column both do. Numbers may leave gaps: 1,
// 1, 3 is accepted, and fold 2 then has no samples.
std::vector<double> given_folds(const MatVariable& folds, std::size_t l) {
  const std::string refusal =
      "the folds must hold one whole fold number >= 1 for each of the " + std::to_string(l) + " samples";
  if (folds.kind != MatVariable::Kind::real_double || folds.rows * folds.cols != l)
    throw CvArgumentError("folds", refusal);
  for (double f : folds.values) {
    // Infinity equals its own trunc and is >= 1, so isfinite is what refuses it.
    if (!(std::isfinite(f) && f == std::trunc(f) && f >= 1)) throw CvArgumentError("folds", refusal);
    // fold_scores holds a score for every number up to the highest.
    if (f > highest_fold_number)
      throw CvArgumentError("folds", "fold number " + std::to_string(static_cast<long long>(f)) + " is above " +
                                         std::to_string(highest_fold_number) + ", the most fold_scores may hold");
  }
  return folds.values;
}

// pelvandor_fit's warning, fold by fold, for each weight label that no
// class of the fold's training samples has (as pelvandor_cv warns before
// it trains).
void warn_weight_labels(const FitSettings& fit, const std::vector<double>& y, const std::vector<double>& fold,
                        std::size_t folds) {
  if (fit.weights.empty() || !is_classification(fit.formulation)) return;
  for (std::size_t f = 1; f <= folds; ++f) {
    // The classes of the samples outside fold f, which are its training samples. With y = 1, 1, 2
    // and folds 1, 1, 2, fold 2 trains on class 1 alone, so a weight for label 2 warns for that
    // fold. Both sides are truncated before they are compared.
    std::set<double> classes;
    bool any = false;
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (fold[i] == static_cast<double>(f)) any = true;
      else classes.insert(std::trunc(y[i]));
    }
    // A number that no sample carries is a gap in the user's numbering and gets no warning.
    if (!any) continue;
    for (const ClassWeight& w : fit.weights) {
      const double label = std::trunc(w.label);
      if (classes.count(label) == 0) std::printf("warning: class label %.0f specified in weight is not found\n", label);
    }
  }
}

}  // namespace

std::vector<GridCell> grid_cells(const std::vector<double>& Cs, const std::vector<double>& gammas) {
  std::vector<GridCell> cells;
  // Cs {1, 10} and gammas {0.1, 0.2} give (1, 0.1), (10, 0.1), (1, 0.2), (10, 0.2).
  for (double gamma : gammas)
    for (double C : Cs) cells.push_back({C, gamma});
  return cells;
}

FeatureCrossValidation cross_validate_features(const FitSettings& fit, const std::vector<GridCell>& cells,
                                               const MatVariable& data, const MatVariable& targets,
                                               const MatVariable* folds_given, std::size_t kfold) {
  const auto begin = std::chrono::steady_clock::now();
  const std::size_t l = data.rows;
  if (targets.rows * targets.cols < l)
    throw CvArgumentError("targets", "the targets must hold at least l = " + std::to_string(l) + " values; they hold " +
                                         std::to_string(targets.rows * targets.cols));
  FeatureCrossValidation cv;
  cv.formulation = fit.formulation;
  if (folds_given) {
    cv.fold = given_folds(*folds_given, l);
  } else {
    // kfold is checked only here; with folds given it is ignored.
    if (kfold < 2 || kfold > l)
      throw CvArgumentError("folds", "the number of folds must be from 2 to l = " + std::to_string(l) + "; it is " +
                                         std::to_string(kfold));
  }
  // Compressed columns need cols + 1 starts, at least one even for a matrix without columns, so an
  // empty vector means the values were not loaded.
  if (data.kind == MatVariable::Kind::sparse && data.column_start.empty()) throw FileError(sparse_without_values);
  const std::vector<double> y = target_values(targets, l);
  if (y.size() != l) return failure("pelvandor_fit:inputType", "y must be a real numeric or logical vector.");
  if (!folds_given) {
    // One-class and regression fits have no classes to balance, so their folds are not stratified.
    const bool stratified = fit.formulation == Formulation::c_svc || fit.formulation == Formulation::nu_svc;
    const std::vector<std::size_t> fold = assign_folds(y.data(), l, kfold, stratified);
    cv.fold.resize(l);
    // assign_folds counts from 0, the fold numbers from 1.
    for (std::size_t i = 0; i < l; ++i) cv.fold[i] = static_cast<double>(fold[i] + 1);
  }
  // The highest number, not the count of distinct ones: folds 1, 1, 4 give 4. The empty test keeps
  // max_element's end iterator from being dereferenced.
  cv.folds = !folds_given ? kfold
             : cv.fold.empty() ? 0
                               : static_cast<std::size_t>(*std::max_element(cv.fold.begin(), cv.fold.end()));
  warn_weight_labels(fit, y, cv.fold, cv.folds);

  // One column of options per cell; silent, as pelvandor_cv's one call is.
  cv.cells = cells.size();
  std::vector<double> options;
  for (const GridCell& cell : cells) {
    // Each cell starts from the same options, so cells differ in C and gamma alone.
    std::vector<double> o = fit_options(fit);
    o[pelvandor::fit_verbose] = 0;
    o[pelvandor::fit_C] = cell.C;
    o[pelvandor::fit_gamma] = cell.gamma;
    options.insert(options.end(), o.begin(), o.end());
  }
  std::fflush(stdout);
  const EntryResult result = call_cv_entry(data, y, options, cv.cells, fit_weights(fit), cv.fold);
  if (result.failed) return failure(result.identifier, result.message);
  // The scoring below reads l values from column + c * l without further checks, so the size must
  // match exactly.
  if (result.outputs.empty() || result.outputs[0].values.size() != l * cv.cells)
    throw FileError("the cross-validation entry gave no l x cells predictions");
  cv.predicted = result.outputs[0].values;

  // Each fold's samples in ascending order, as find (fold == f) gives them.
  std::vector<std::vector<std::size_t>> members(cv.folds);
  // Fold numbers run from 1 to cv.folds by now, so the index stays in range.
  for (std::size_t i = 0; i < l; ++i) members[static_cast<std::size_t>(cv.fold[i]) - 1].push_back(i);
  cv.fold_sizes.resize(cv.folds);
  for (std::size_t f = 0; f < cv.folds; ++f) cv.fold_sizes[f] = members[f].size();
  cv.fold_scores.assign(cv.folds * cv.cells, nan);
  cv.scores.resize(cv.cells);
  std::vector<double> p, truth;
  for (std::size_t c = 0; c < cv.cells; ++c) {
    const double* column = cv.predicted.data() + c * l;
    for (std::size_t f = 0; f < cv.folds; ++f) {
      p.clear();
      truth.clear();
      for (std::size_t i : members[f]) {
        p.push_back(column[i]);
        truth.push_back(y[i]);
      }
      cv.fold_scores[c * cv.folds + f] = cv_score(cv.formulation, p.data(), truth.data(), p.size());
    }
    // Scored on all l predictions at once, not as the mean of the fold scores; the two can differ
    // when folds differ in size.
    cv.scores[c] = cv_score(cv.formulation, column, y.data(), l);
  }
  cv.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return cv;
}

BestCell best_cell(const std::vector<double>& Cs, const std::vector<double>& gammas,
                   const std::vector<double>& scores, Formulation formulation) {
  // One-class scores are ranked like classification scores, higher being better.
  const bool regression = !is_classification(formulation) && formulation != Formulation::one_class;
  BestCell best{nan, nan, nan};
  for (std::size_t i = 0; i < Cs.size(); ++i)
    for (std::size_t j = 0; j < gammas.size(); ++j) {
      // With 3 Cs, i = 1 and j = 2 read scores[7].
      const double v = scores[i + Cs.size() * j];
      const bool better = std::isnan(best.score) || (regression && v < best.score) || (!regression && v > best.score);
      // Ties are decided by value, not by position, because Cs and gammas need not be sorted.
      const bool tie = v == best.score && (Cs[i] < best.C || (Cs[i] == best.C && gammas[j] < best.gamma));
      // While best is still NaN, better is true for a NaN v too, so v is tested here as well.
      if (!std::isnan(v) && (better || tie)) best = {Cs[i], gammas[j], v};
    }
  return best;
}

}  // namespace frontend
