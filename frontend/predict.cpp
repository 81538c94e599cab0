/*
 * Computes decision values and labels from a model's coefficients and a kernel matrix. predict and
 * decide both end in predict_classes or predict_value, as the formulation demands. They differ in
 * the columns: predict checks the whole matrix for finite values and finds each support vector's
 * column through sv, while decide puts 0, 1, 2, ... in place of sv because its columns are already
 * in that order. The shape checks must come before the sums, which index raw pointers without
 * bounds.
 */
#include "predict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "errors.h"

namespace frontend {

namespace {

// The order must follow the values of Formulation: parse_formulation casts the index to the enum
// and formulation_name indexes with it.
const char* const formulation_names[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// An empty matrix counts as a vector, which lets a model without support vectors through.
bool is_vector(const MatrixView& m) { return m.rows == 1 || m.cols == 1 || m.size() == 0; }

void require(bool condition, const std::string& message) {
  if (!condition) throw DataError(message);
}

// A count or index stored as a double: a whole number in [0, limit).
std::size_t whole(double v, double limit, const char* what) {
  // The range test comes before the cast, since converting a negative, huge or NaN double to an
  // integer is undefined.
  if (!(std::isfinite(v) && v >= 0 && v < limit && v == std::floor(v)))
    throw DataError(std::string(what) + " must be whole numbers in [0, " + number(limit) + ")");
  return static_cast<std::size_t>(v);
}

// Column of the kernel matrix for each support vector.
std::vector<std::size_t> sv_columns(const ModelView& model, const MatrixView& ktest) {
  require(is_vector(model.sv), "sv must be a vector");
  std::vector<std::size_t> columns(model.sv.size());
  for (std::size_t s = 0; s < columns.size(); ++s) {
    const double v = model.sv.data[s];
    // Catches only positions that are too large, to name the sample; negative, fractional and NaN
    // entries fall through to whole.
    if (v >= static_cast<double>(ktest.cols))  // the message is built only when it is needed
      throw DataError("support vector " + std::to_string(s + 1) + " is training sample " + number(v) +
                      " (0-based), but the kernel matrix has only " + std::to_string(ktest.cols) + " columns");
    columns[s] = whole(v, static_cast<double>(ktest.cols), "sv entries");
  }
  return columns;
}

Prediction predict_classes(const ModelView& model, const MatrixView& ktest) {
  require(is_vector(model.labels) && model.labels.size() >= 1, "labels must be a non-empty vector");
  const std::size_t k = model.labels.size();
  const std::size_t n = model.sv.size();
  const std::size_t pairs = k * (k - 1) / 2;
  require(is_vector(model.nsv) && model.nsv.size() == k, "nsv must have one entry per class");
  require(model.rho.size() == pairs && is_vector(model.rho),
          "rho must have k(k-1)/2 = " + std::to_string(pairs) + " entries");
  // Support vectors are stored class by class: nsv of 2, 3, 1 gives starts 0, 2, 5, 6, so class 1
  // owns 2 to 4. The limit n + 1 allows one class to hold all n.
  std::vector<std::size_t> start(k + 1, 0);
  for (std::size_t c = 0; c < k; ++c)
    start[c + 1] = start[c] + whole(model.nsv.data[c], static_cast<double>(n) + 1, "nsv entries");
  // The sums below run up to start[k], so a larger total would read past column and coef.
  require(start[k] == n, "nsv must add up to the number of support vectors");
  // With one class there are no pairs and coef is never read, so its shape does not matter.
  if (k > 1)
    require(model.coef.rows == k - 1 && model.coef.cols == n,
            "coef must be (k-1) x n = " + std::to_string(k - 1) + " x " + std::to_string(n));
  const std::vector<std::size_t> column = sv_columns(model, ktest);

  const std::size_t m = ktest.rows;
  const std::size_t rows = model.coef.rows;
  Prediction out;
  out.rows = m;
  out.value_cols = pairs;
  out.labels.assign(m, 0.0);
  out.values.assign(m * pairs, 0.0);
  std::vector<int> votes(k);
  for (std::size_t x = 0; x < m; ++x) {
    std::fill(votes.begin(), votes.end(), 0);
    // p runs on across both loops and is not reset for a new i; for three classes it numbers
    // (0,1), (0,2), (1,2) as 0, 1, 2, matching rho.
    std::size_t p = 0;
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = i + 1; j < k; ++j, ++p) {
        double sum = 0;
        // A support vector has k - 1 coefficients, one for each other class, with its own class
        // left out. Against a later class j the row is therefore j - 1, against an earlier class i
        // it is i: for the pair (0,2), class 0 uses row 1 and class 2 uses row 0.
        for (std::size_t s = start[i]; s < start[i + 1]; ++s)
          sum += model.coef.data[(j - 1) + s * rows] * ktest.data[x + m * column[s]];
        for (std::size_t s = start[j]; s < start[j + 1]; ++s)
          sum += model.coef.data[i + s * rows] * ktest.data[x + m * column[s]];
        const double value = sum - model.rho.data[p];
        out.values[x + m * p] = value;
        ++votes[value > 0 ? i : j];
      }
    }
    // The strict comparison keeps the earlier class on a tie, so votes of 1, 1, 1 choose the first
    // label. With one class there are no votes and that class is chosen.
    std::size_t best = 0;
    for (std::size_t c = 1; c < k; ++c)
      if (votes[c] > votes[best]) best = c;
    out.labels[x] = model.labels.data[best];
  }
  return out;
}

Prediction predict_value(const ModelView& model, Formulation formulation, const MatrixView& ktest) {
  const std::size_t n = model.sv.size();
  // Without support vectors the number of rows in coef is free; each sum is then 0 and each value
  // is minus rho.
  require(model.coef.cols == n && (model.coef.rows == 1 || n == 0),
          "coef must be 1 x n = 1 x " + std::to_string(n));
  require(model.rho.size() == 1, "rho must have one entry");
  const std::vector<std::size_t> column = sv_columns(model, ktest);

  const std::size_t m = ktest.rows;
  Prediction out;
  out.rows = m;
  out.value_cols = 1;
  out.labels.assign(m, 0.0);
  out.values.assign(m, 0.0);
  for (std::size_t x = 0; x < m; ++x) {
    double sum = 0;
    for (std::size_t s = 0; s < n; ++s) sum += model.coef.data[s] * ktest.data[x + m * column[s]];
    const double value = sum - model.rho.data[0];
    out.values[x] = value;
    out.labels[x] = formulation == Formulation::one_class ? (value > 0 ? 1.0 : -1.0) : value;
  }
  return out;
}

}  // namespace

bool parse_formulation(const std::string& text, Formulation& out) {
  for (int f = 0; f < 5; ++f) {
    // Both "one_class" and "2" give one_class. On failure out keeps its value.
    if (text == formulation_names[f] || text == std::to_string(f)) {
      out = static_cast<Formulation>(f);
      return true;
    }
  }
  return false;
}

const char* formulation_name(Formulation f) { return formulation_names[static_cast<int>(f)]; }

bool is_classification(Formulation f) { return f == Formulation::c_svc || f == Formulation::nu_svc; }

void require_finite(const MatrixView& m, const std::string& what) {
  const std::size_t n = m.size();
  std::size_t e = 0;
  while (e < n && std::isfinite(m.data[e])) ++e;
  // An empty matrix leaves here, so the divisions by m.rows below never meet 0.
  if (e == n) return;
  const double v = m.data[e];
  // Written as Octave's %g writes them, so both predictors say the same.
  const std::string value = std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf";
  // Storage is column-major: with 3 rows, entry 7 is reported as row 7 % 3 + 1 = 2, column 7 / 3 +
  // 1 = 3.
  throw NotFiniteError(what + " holds " + value + " at row " + std::to_string(e % m.rows + 1) + ", column " +
                       std::to_string(e / m.rows + 1) + "; every value must be finite.");
}

Prediction decide(const ModelView& model, Formulation formulation, const MatrixView& ks) {
  // own backs the view put into m.sv and must live until the call returns. The number of support
  // vectors becomes ks.cols, so nsv and coef are checked against the kernel columns, not against
  // model.sv.
  std::vector<double> own(ks.cols);
  for (std::size_t s = 0; s < own.size(); ++s) own[s] = static_cast<double>(s);
  ModelView m = model;
  m.sv = {own.data(), 1, own.size()};
  return is_classification(formulation) ? predict_classes(m, ks) : predict_value(m, formulation, ks);
}

Prediction predict(const ModelView& model, Formulation formulation, const MatrixView& ktest,
                   const std::string& ktest_name) {
  require_finite(ktest, ktest_name);
  return is_classification(formulation) ? predict_classes(model, ktest)
                                        : predict_value(model, formulation, ktest);
}

}  // namespace frontend
