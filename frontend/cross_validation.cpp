#include "cross_validation.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "entry_call.h"

namespace frontend {

namespace {

bool is_real(const MatVariable& v) { return v.kind == MatVariable::Kind::real_double; }
bool is_single(const MatVariable& v) { return v.kind == MatVariable::Kind::real_single; }

// params(8) truncated toward zero as the formulation; -1 when it cannot be
// read, which gets plain folds (the module then rejects the parameters).
double formulation_code(const MatVariable& params) {
  if (!is_real(params) || params.values.size() < 8) return -1;
  return std::trunc(params.values[7]);
}

MatVariable real_matrix(std::size_t rows, std::size_t cols) {
  MatVariable v;
  v.kind = MatVariable::Kind::real_double;
  v.class_name = "double";
  v.rows = rows;
  v.cols = cols;
  v.values.resize(rows * cols);
  return v;
}

// K(rows, cols), column-major, of K's own class when `keep_class` (a single
// K trains on single sub-matrices, as K(tr, tr) is in the M-function), else
// as doubles (the test kernel, which prediction reads as doubles).
MatVariable sub_matrix(const MatVariable& K, const std::vector<std::size_t>& rows,
                       const std::vector<std::size_t>& cols, bool keep_class) {
  MatVariable s = real_matrix(rows.size(), cols.size());
  const std::size_t l = K.rows, m = rows.size();
  if (is_single(K) && keep_class) {
    s.kind = MatVariable::Kind::real_single;
    s.class_name = "single";
    s.values.clear();
    s.single_values.resize(m * cols.size());
    for (std::size_t j = 0; j < cols.size(); ++j)
      for (std::size_t i = 0; i < m; ++i) s.single_values[i + m * j] = K.single_values[rows[i] + l * cols[j]];
    return s;
  }
  for (std::size_t j = 0; j < cols.size(); ++j)
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t at = rows[i] + l * cols[j];
      s.values[i + m * j] = is_single(K) ? static_cast<double>(K.single_values[at]) : K.values[at];
    }
  return s;
}

MatrixView view(const OutputMatrix& m) { return {m.values.data(), m.rows, m.cols}; }

std::string shape(const MatVariable& v) { return std::to_string(v.rows) + "x" + std::to_string(v.cols); }

}  // namespace

std::vector<std::size_t> assign_folds(const double* targets, std::size_t l, std::size_t folds, bool stratified) {
  std::vector<std::size_t> fold(l);
  if (!stratified) {
    for (std::size_t i = 0; i < l; ++i) fold[i] = i % folds;
    return fold;
  }
  // Samples seen so far of each class; -0 and 0 are one key. A NaN is a
  // class of its own, so it is always the first of its class.
  std::map<double, std::size_t> seen;
  for (std::size_t i = 0; i < l; ++i) {
    const double label = std::trunc(targets[i]);
    if (std::isnan(label)) {
      fold[i] = 0;
      continue;
    }
    fold[i] = seen[label]++ % folds;
  }
  return fold;
}

double cv_score(Formulation formulation, const double* predicted, const double* targets, std::size_t n) {
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  const double count = static_cast<double>(n);
  if (formulation == Formulation::one_class) {
    std::size_t inside = 0;
    for (std::size_t i = 0; i < n; ++i) inside += predicted[i] == 1;
    return static_cast<double>(inside) / count;
  }
  if (!is_classification(formulation)) {
    double sum = 0;  // in sample order, as the M-function sums
    for (std::size_t i = 0; i < n; ++i) {
      const double d = predicted[i] - targets[i];
      sum += d * d;
    }
    return sum / count;
  }
  std::size_t right = 0;
  for (std::size_t i = 0; i < n; ++i) right += predicted[i] == std::trunc(targets[i]);
  return static_cast<double>(right) / count;
}

CrossValidation cross_validate(const MatVariable& gram, const MatVariable& targets, const MatVariable& params,
                               std::size_t folds) {
  const auto begin = std::chrono::steady_clock::now();
  if (gram.rows != gram.cols || gram.rows == 0)
    throw CvArgumentError("gramShape", "the Gram matrix must be a non-empty square matrix; it is " + shape(gram));
  const std::size_t l = gram.rows;
  if (targets.rows * targets.cols < l)
    throw CvArgumentError("targets", "the targets must hold at least l = " + std::to_string(l) + " values; they hold " +
                                         std::to_string(targets.rows * targets.cols));
  if (folds < 2 || folds > l)
    throw CvArgumentError("folds", "the number of folds must be from 2 to l = " + std::to_string(l) + "; it is " +
                                       std::to_string(folds));

  CrossValidation cv;
  if (!(is_real(gram) || is_single(gram)) || !is_real(targets) || !is_real(params)) {
    // Sub-matrices of these have no values to copy (or, for a single y or
    // params, would be refused all the same); the entry rejects the whole
    // inputs for their kind before it trains, as it would reject the
    // M-function's sub-matrices.
    const EntryResult whole = call_training_entry(gram, targets, params);
    if (!whole.failed) throw std::logic_error("the entry accepted an input that is not a real double matrix");
    cv.failed = true;
    cv.identifier = whole.identifier;
    cv.message = whole.message;
    return cv;
  }

  const double code = formulation_code(params);
  const bool stratified = code == 0 || code == 1;
  cv.formulation = code >= 0 && code <= 4 ? static_cast<Formulation>(static_cast<int>(code)) : Formulation::c_svc;
  cv.fold = assign_folds(targets.values.data(), l, folds, stratified);
  cv.predicted.assign(l, 0.0);
  cv.fold_scores.assign(folds, 0.0);
  cv.fold_sizes.assign(folds, 0);

  for (std::size_t f = 0; f < folds; ++f) {
    std::vector<std::size_t> te, tr;
    for (std::size_t i = 0; i < l; ++i) (cv.fold[i] == f ? te : tr).push_back(i);
    cv.fold_sizes[f] = te.size();
    if (te.empty()) {
      cv.fold_scores[f] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    MatVariable y_train = real_matrix(tr.size(), 1);
    for (std::size_t i = 0; i < tr.size(); ++i) y_train.values[i] = targets.values[tr[i]];
    EntryResult trained = call_training_entry(sub_matrix(gram, tr, tr, true), y_train, params);
    if (trained.failed) {
      CrossValidation failed;
      failed.failed = true;
      failed.identifier = trained.identifier;
      failed.message = trained.message;
      return failed;
    }
    const MatVariable ktest = sub_matrix(gram, te, tr, false);
    const ModelView model{view(trained.outputs[0]), view(trained.outputs[1]), view(trained.outputs[2]),
                          view(trained.outputs[3]), view(trained.outputs[4])};
    Prediction p;
    try {
      p = predict(model, cv.formulation, {ktest.values.data(), ktest.rows, ktest.cols});
    } catch (const NotFiniteError& e) {  // a value the fold's training never saw
      CrossValidation failed;
      failed.failed = true;
      failed.identifier = NotFiniteError::identifier;
      failed.message = e.what();
      return failed;
    }
    std::vector<double> truth(te.size());
    for (std::size_t a = 0; a < te.size(); ++a) {
      cv.predicted[te[a]] = p.labels[a];
      truth[a] = targets.values[te[a]];
    }
    cv.fold_scores[f] = cv_score(cv.formulation, p.labels.data(), truth.data(), te.size());
  }
  cv.score = cv_score(cv.formulation, cv.predicted.data(), targets.values.data(), l);
  cv.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return cv;
}

}  // namespace frontend
