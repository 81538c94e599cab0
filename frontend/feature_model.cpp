/*
 * Turns fit settings and the outputs of the fit entry into the plain containers that others take.
 * fit_options and fit_weights lay a FitSettings out as flat arrays of doubles. After a fit,
 * feature_model wraps each output matrix as a MatVariable, adds the settings and the rows of the
 * training data that became support vectors, and returns one struct. The functions share no state
 * and return their results by value. The order of the add calls is the order of the struct's
 * fields.
 */
#include "feature_model.h"

#include <algorithm>
#include <utility>

#include "errors.h"
#include "gateway/fit_call.h"

namespace frontend {

namespace {

using Kind = MatVariable::Kind;

MatVariable from_output(const builtin_host::Matrix& m) { return double_variable(m.rows, m.cols, m.values); }

// Name k belongs to value k in two parallel vectors. Pushing both here keeps their lengths equal,
// which to_matvar in mat_io.cpp requires before it stores a struct.
void add(MatVariable& s, const std::string& name, MatVariable v) {
  s.field_names.push_back(name);
  s.fields.push_back(std::move(v));
}

// A struct without fields yet, 1 x 1 because to_matvar writes no other size.
MatVariable new_struct() {
  MatVariable s;
  s.kind = Kind::structure;
  s.class_name = "struct";
  s.rows = s.cols = 1;
  return s;
}

// data(sv + 1, :) as the M-file takes it: the rows in support-vector order,
// in the class of data.
MatVariable support_vectors(const MatVariable& data, const builtin_host::Matrix& sv) {
  const std::size_t n = sv.values.size(), d = data.cols, l = data.rows;
  std::vector<std::size_t> rows(n);
  for (std::size_t s = 0; s < n; ++s) {
    const double v = sv.values[s];
    // Written as a negation so that NaN fails as well. It has to come before the cast, as
    // converting a negative or too large double to an index is undefined. With l = 5, 4 passes and
    // 5 throws.
    if (!(v >= 0 && v < static_cast<double>(l)))
      throw FileError("the module gave support vector " + std::to_string(s + 1) + " outside the training samples");
    rows[s] = static_cast<std::size_t>(v);
  }
  MatVariable out;
  out.kind = data.kind;
  out.class_name = data.class_name;
  out.rows = n;
  out.cols = d;
  if (data.kind == Kind::real_double) {
    out.values.resize(n * d);
    // Both arrays are column-major but differ in height, n against l. With l = 4, n = 2 and rows =
    // {3, 1}, element (1, 1) of the result, at 1 + 2 * 1 = 3, comes from 1 + 4 * 1 = 5 in data.
    for (std::size_t c = 0; c < d; ++c)
      for (std::size_t s = 0; s < n; ++s) out.values[s + n * c] = data.values[rows[s] + l * c];
  } else if (data.kind == Kind::real_single) {
    out.single_values.resize(n * d);
    for (std::size_t c = 0; c < d; ++c)
      for (std::size_t s = 0; s < n; ++s) out.single_values[s + n * c] = data.single_values[rows[s] + l * c];
  } else {  // real sparse: each column's stored values of the chosen rows, in support-vector order
    const std::size_t none = n;
    // The inverse of rows: for each row of data its row in the result, or n, which no result row
    // can have, when it is not a support vector. It holds one place per row, so sv must name a row
    // at most once.
    std::vector<std::size_t> position(l, none);
    for (std::size_t s = 0; s < n; ++s) position[rows[s]] = s;
    out.column_start.assign(1, 0);
    std::vector<std::pair<std::size_t, double>> column;
    for (std::size_t c = 0; c < d; ++c) {
      column.clear();
      for (std::size_t k = data.column_start[c]; k < data.column_start[c + 1]; ++k)
        if (position[data.row_index[k]] != none) column.emplace_back(position[data.row_index[k]], data.values[k]);
      // Renumbering can break the ascending row order within a column. With rows = {3, 1}, stored
      // rows 1 and 3 become 1 and 0, and sorting the pairs puts them back as 0, 1 with their
      // values attached.
      std::sort(column.begin(), column.end());
      for (const auto& e : column) {
        out.row_index.push_back(e.first);
        out.values.push_back(e.second);
      }
      // One entry per column after the leading 0, so d + 1 in total; a column without chosen rows
      // repeats the previous count.
      out.column_start.push_back(out.row_index.size());
    }
  }
  return out;
}

}  // namespace

MatVariable double_variable(std::size_t rows, std::size_t cols, std::vector<double> values) {
  MatVariable v;
  v.kind = Kind::real_double;
  v.class_name = "double";
  v.rows = rows;
  v.cols = cols;
  v.values = std::move(values);
  return v;
}

MatVariable text_variable(const std::string& text) {
  MatVariable v;
  v.kind = Kind::text;
  v.class_name = "char";
  v.rows = 1;
  v.cols = text.size();
  v.text = text;
  return v;
}

MatVariable logical_variable(bool value) {
  MatVariable v;
  v.kind = Kind::logical;
  v.class_name = "logical";
  v.rows = v.cols = 1;
  v.values = {value ? 1.0 : 0.0};
  return v;
}

std::vector<double> fit_options(const FitSettings& fit) {
  using namespace pelvandor;
  // Starts as zeros, so an option not set below reaches the module as 0.
  std::vector<double> o(fit_option_count);
  o[fit_formulation] = static_cast<double>(static_cast<int>(fit.formulation));
  o[fit_kernel] = fit.kernel;
  o[fit_degree] = fit.degree;
  o[fit_gamma] = fit.gamma;
  o[fit_coef0] = fit.coef0;
  o[fit_C] = fit.C;
  o[fit_nu] = fit.nu;
  o[fit_epsilon] = fit.epsilon;
  o[fit_cache_mb] = fit.cache_mb;
  o[fit_tolerance] = fit.tolerance;
  o[fit_shrinking] = fit.shrinking ? 1 : 0;
  o[fit_verbose] = 1;
  o[fit_probability] = fit.probability ? 1 : 0;
  o[fit_balanced] = fit.balanced ? 1 : 0;
  return o;
}

std::vector<double> fit_weights(const FitSettings& fit) {
  const std::size_t m = fit.weights.size();
  std::vector<double> w(2 * m);
  for (std::size_t r = 0; r < m; ++r) {
    // Labels fill the first half and factors the second: two weights give {label 0, label 1,
    // factor 0, factor 1}. No weights give an empty vector, stored below as a 0 x 2 matrix.
    w[r] = fit.weights[r].label;
    w[m + r] = fit.weights[r].factor;
  }
  return w;
}

MatVariable feature_model(const FitSettings& fit, const EntryResult& result, const MatVariable& data) {
  // Indices up to 7 are read below, so the count is checked once here, also for fits without
  // probability.
  if (result.outputs.size() < 8) throw FileError("the module gave fewer outputs than a model needs");
  const auto& out = result.outputs;
  MatVariable model = new_struct();
  const char* const five[] = {"coef", "sv", "rho", "nsv", "labels"};
  for (int k = 0; k < 5; ++k) add(model, five[k], from_output(out[k]));
  add(model, "Formulation", text_variable(formulation_name(fit.formulation)));
  add(model, "Kernel", text_variable(kernel_names[fit.kernel]));
  // Taken from the module's output and not from fit.gamma, unlike Degree and Coef0, which are
  // copied from the settings.
  add(model, "Gamma", from_output(out[5]));
  add(model, "Degree", double_variable(1, 1, {fit.degree}));
  add(model, "Coef0", double_variable(1, 1, {fit.coef0}));

  MatVariable parameters = new_struct();
  add(parameters, "C", double_variable(1, 1, {fit.C}));
  add(parameters, "Nu", double_variable(1, 1, {fit.nu}));
  add(parameters, "Epsilon", double_variable(1, 1, {fit.epsilon}));
  add(parameters, "Tolerance", double_variable(1, 1, {fit.tolerance}));
  add(parameters, "Shrinking", logical_variable(fit.shrinking));
  add(parameters, "ClassWeights", double_variable(fit.weights.size(), 2, fit_weights(fit)));
  add(parameters, "Balanced", logical_variable(fit.balanced));
  add(model, "Parameters", std::move(parameters));

  if (fit.probability) {
    // Output 6 has two meanings: ProbA for classification, where output 7 is ProbB, and ProbSigma
    // otherwise.
    if (is_classification(fit.formulation)) {
      add(model, "ProbA", from_output(out[6]));
      add(model, "ProbB", from_output(out[7]));
    } else {
      add(model, "ProbSigma", from_output(out[6]));
    }
  }
  add(model, "TrainingCount", double_variable(1, 1, {static_cast<double>(data.rows)}));
  add(model, "FeatureCount", double_variable(1, 1, {static_cast<double>(data.cols)}));
  add(model, "SupportVectors", fit.kernel == 4 ? double_variable(0, 0, {}) : support_vectors(data, out[1]));
  return model;
}

}  // namespace frontend
