// Tests of the feature-vector routes: pelvandor-train --kernel against a
// direct call of pelvandor_fit's entry, pelvandor-predict on its model
// struct against the kernel entry and the 7-input rules, their command
// lines and refusals, and, with Octave,
// the model struct against mfiles/pelvandor_fit.m and pelvandor_predict.m
// both ways (a model of the front end loaded by Octave, one saved by Octave
// read by the front end).
#include "feature_tests.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "check.h"
#include "errors.h"
#include "gateway/fit_entry.h"
#include "gateway/kernel_entry.h"
#include "mat_fixtures.h"
#include "mat_io.h"
#include "predict.h"
#include "programs.h"

using check::expect;
using fixtures::MatFile;
using fixtures::Matrix;
using frontend::MatVariable;
using programs::describe;
using programs::exists;
using programs::path;
using programs::run;
using programs::Run;
using programs::slurp;

namespace feature_tests {

namespace {

using HostKind = builtin_host::Kind;
using Kind = MatVariable::Kind;

// The comparison is by bytes, so 0.0 and -0.0 differ while a NaN equals a NaN of the same bits.
// Sizes are compared first, and two empty vectors return before memcmp, which must not be given
// the null pointer data() may return for them.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::string size_of(const MatVariable& v) { return std::to_string(v.rows) + "x" + std::to_string(v.cols); }

// Points around centres in the plane with a few features more (every other
// one zero, so that a sparse form has something to leave out).
struct Data {
  // X is l x d with one sample per row and y is l x 1, both column-major: feature c of sample i is
  // X.values[i + l * c].
  Matrix X, y;
};

// Sample i belongs to centre i % centres.size(), so the classes alternate row by row instead of
// lying in blocks. labels needs an entry for each centre. Three centres with per = 12 give l = 36
// rows.
Data clusters(const std::vector<std::pair<double, double>>& centres, const std::vector<double>& labels, int per,
              std::uint64_t seed) {
  std::uint64_t state = seed;
  auto uniform = [&state] {
    // A linear congruential step; the unsigned product wraps modulo 2^64, which is well defined.
    // The next line keeps the top 31 bits and divides by 2^31, so the result lies in [0, 1) and
    // depends on the seed alone, not on the standard library's distributions.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>((state >> 33) & 0x7fffffffu) / 2147483648.0;
  };
  const std::size_t l = centres.size() * static_cast<std::size_t>(per), d = 4;
  Data out;
  // Four features start at zero: columns 0 and 1 get the coordinates, column 2 stays zero
  // throughout, and column 3 is filled for odd rows only.
  out.X = {l, d, std::vector<double>(l * d, 0.0)};
  out.y = {l, 1, std::vector<double>(l)};
  for (std::size_t i = 0; i < l; ++i) {
    const std::size_t c = i % centres.size();
    // 2 * (u - 0.5) lies in [-1, 1), so a point stays in the square of side 2 around its centre.
    // Each draw is a statement of its own, which fixes their order.
    out.X.values[i] = centres[c].first + 2 * (uniform() - 0.5);
    out.X.values[i + l] = centres[c].second + 2 * (uniform() - 0.5);
    // Odd rows take a third draw, so a change to this condition shifts the random numbers of all
    // the rows that follow.
    if (i % 2) out.X.values[i + 3 * l] = uniform();
    out.y.values[i] = labels[c];
  }
  return out;
}

// Samples of sin at steps of 0.25 from 0: l = 21 covers 0 to 5.
Data curve(std::size_t l) {
  Data out;
  out.X = {l, 1, std::vector<double>(l)};
  out.y = {l, 1, std::vector<double>(l)};
  for (std::size_t i = 0; i < l; ++i) {
    out.X.values[i] = 0.25 * static_cast<double>(i);
    out.y.values[i] = std::sin(out.X.values[i]);
  }
  return out;
}

// Works on its own copy of m. Each value goes through float and back, which leaves the double
// nearest to what single storage can hold: 0.1 becomes about 0.1000000015.
Matrix rounded_to_single(Matrix m) {
  for (double& v : m.values) v = static_cast<double>(static_cast<float>(v));
  return m;
}

// The Gram matrix of a linear kernel, for the precomputed route.
Matrix linear_gram(const Matrix& A, const Matrix& B) {
  // K(i, j) is the dot product of row i of A and row j of B, so the result is A.rows x B.rows. B
  // needs at least as many columns as A, because the inner sum runs over A.cols.
  Matrix K{A.rows, B.rows, std::vector<double>(A.rows * B.rows, 0.0)};
  for (std::size_t i = 0; i < A.rows; ++i)
    for (std::size_t j = 0; j < B.rows; ++j) {
      double s = 0;
      for (std::size_t c = 0; c < A.cols; ++c) s += A.values[i + A.rows * c] * B.values[j + B.rows * c];
      K.values[i + A.rows * j] = s;
    }
  return K;
}

// Storage applies to the training and test features; y is written and passed as double whatever
// the storage.
enum class Storage { full, single, sparse };

// One training through the command line and through the entry.
struct FitCase {
  // options, fit with weights, and octave state the same training three times, for the command
  // line, the entry and the M-file. A parameter changed in one must change in the others, or the
  // bit comparisons fail.
  std::string name;
  Data data;
  Matrix test;                 // test features, or the test kernel for precomputed
  Storage storage;
  std::string options;         // pelvandor-train's
  // The tests index this by position: 0 formulation, 1 kernel, 2 degree, 4 coef0, 5 C, 9
  // tolerance, 10 shrinking, 13 balanced.
  std::vector<double> fit;     // the entry's options, FitOption order, written out
  // Labels come first, then factors: {3, 3, -1, 2, 1.5, 0.5} holds the rows 3:2, 3:1.5 and -1:0.5.
  // Empty means no weights and is passed as a 0 x 2 matrix.
  std::vector<double> weights; // m x 2, column-major
  std::string octave;          // pelvandor_fit's Name, Value pairs
  std::size_t classes;         // of the model's probabilities (0: none; 1: regression)
};

// formulation kernel degree gamma coef0 C nu epsilon cache tolerance shrinking verbose probability balanced
std::vector<double> options(double formulation, double kernel, double gamma, double C, double probability,
                            double balanced = 0, double degree = 3, double coef0 = 0, double nu = 0.5,
                            double shrinking = 1) {
  // The parameters come in another order than the vector, so arguments are easily swapped: gamma
  // is third here but fourth in the result. Epsilon 0.1, cache 200 and tolerance 1e-3 are fixed; a
  // case that needs other values writes out its 14 numbers.
  return {formulation, kernel, degree, gamma, coef0, C, nu, 0.1, 200, 1e-3, shrinking, 0, probability, balanced};
}

// Stands for a gamma that was not given on the command line. The gamma in effect is read back from
// the fit's output 5.
const double nan = std::nan("");

builtin_host::Matrix host_matrix(const Matrix& m, HostKind kind = HostKind::double_full) {
  // The values are handed over as doubles for every kind; kind only tells the host which storage
  // is meant.
  return {m.rows, m.cols, m.values, kind};
}

HostKind kind_of(Storage s) {
  return s == Storage::single ? HostKind::single_full : s == Storage::sparse ? HostKind::double_sparse : HostKind::double_full;
}

// The reference for each round trip. The eight outputs are coef, sv, rho, nsv, labels and gamma,
// then two for probability information: ProbA and ProbB for classification, or ProbSigma in the
// first of them for regression.
builtin_host::CallResult direct_fit(const FitCase& c) {
  builtin_host::CallOptions o;
  o.entry = pelvandor_fit_entry;
  o.nlhs = 8;
  o.capture = true;
  return builtin_host::host_call({host_matrix(c.data.X, kind_of(c.storage)), host_matrix(c.data.y),
                                  {1, c.fit.size(), c.fit, HostKind::double_full},
                                  {c.weights.size() / 2, 2, c.weights, HostKind::double_full}},
                                 o);
}

// Writes the training file and then the test file of a case. Both use the case's storage, so the
// command line sees the same kinds of matrix that direct_fit and direct_prediction pass to the
// entries.
void write_inputs(const FitCase& c, const std::string& in, const std::string& test) {
  {
    MatFile f(in, fixtures::Version::v5_compressed);
    if (c.storage == Storage::single) f.single("X", c.data.X);
    else if (c.storage == Storage::sparse) f.sparse_of("X", c.data.X);
    else f.real("X", c.data.X);
    f.real("y", c.data.y);
  }
  MatFile t(test);
  // Kernel code 4 is precomputed: the test matrix is then a kernel, not features, and goes under
  // the name Ktest. This must be tested before the storage, which would name it X.
  if (c.fit[1] == 4) t.real("Ktest", c.test);
  else if (c.storage == Storage::sparse) t.sparse_of("X", c.test);
  else if (c.storage == Storage::single) t.single("X", c.test);
  else t.real("X", c.test);
}

// The order matters: it is compared with the model's field names element by element.
const std::vector<std::string> base_fields = {"coef", "sv", "rho", "nsv", "labels", "Formulation", "Kernel",
                                              "Gamma", "Degree", "Coef0", "Parameters"};

// Probability fields stand between Parameters and TrainingCount. With the 11 base fields a
// classifier with probabilities has 16 fields, a regression with them 15, and a model without them
// 14.
std::vector<std::string> expected_fields(const FitCase& c) {
  std::vector<std::string> f = base_fields;
  if (c.classes > 1) f.insert(f.end(), {"ProbA", "ProbB"});
  if (c.classes == 1) f.push_back("ProbSigma");
  f.insert(f.end(), {"TrainingCount", "FeatureCount", "SupportVectors"});
  return f;
}

// The model's SupportVectors are the rows sv of the data, in its storage.
bool support_vectors_right(const FitCase& c, const MatVariable& sv_rows, const std::vector<double>& sv) {
  // A precomputed model has no features to keep, so the field must be there as a 0 x 0 double.
  if (c.fit[1] == 4) return sv_rows.kind == Kind::real_double && sv_rows.rows == 0 && sv_rows.cols == 0;
  const Matrix& X = c.data.X;
  if (sv_rows.rows != sv.size() || sv_rows.cols != X.cols) return false;
  const Kind want = c.storage == Storage::single ? Kind::real_single : c.storage == Storage::sparse ? Kind::sparse : Kind::real_double;
  if (sv_rows.kind != want) return false;
  // Each storage is expanded into one dense n x d column-major matrix, so that a single comparison
  // serves all three. Entries that a sparse matrix leaves out keep the zero set here.
  std::vector<double> full(sv.size() * X.cols, 0.0);
  if (want == Kind::real_single) {
    for (std::size_t e = 0; e < full.size(); ++e) full[e] = sv_rows.single_values[e];
  } else if (want == Kind::sparse) {
    // Compressed columns: the entries of column col are those from column_start[col] up to but not
    // including column_start[col + 1], and row_index counts from 0. With starts {0, 2, 2}, the
    // first column has entries 0 and 1 and the second has none.
    for (std::size_t col = 0; col < X.cols; ++col)
      for (std::size_t k = sv_rows.column_start[col]; k < sv_rows.column_start[col + 1]; ++k)
        full[sv_rows.row_index[k] + sv.size() * col] = sv_rows.values[k];
  } else {
    full = sv_rows.values;
  }
  // A model trained on single data holds rounded values, so they must be compared with the rounded
  // source; the unrounded doubles would differ in their low bits.
  const Matrix source = c.storage == Storage::single ? rounded_to_single(X) : X;
  // sv holds row numbers from 0, stored as doubles. Row s of the model's matrix must equal row
  // sv[s] of the data, so the order of the support vectors is checked as well.
  for (std::size_t s = 0; s < sv.size(); ++s)
    for (std::size_t col = 0; col < X.cols; ++col)
      if (full[s + sv.size() * col] != source.values[static_cast<std::size_t>(sv[s]) + X.rows * col]) return false;
  return true;
}

// What pelvandor-predict must give: the kernel entry's values between the
// test rows and the support vectors, placed in an m x l kernel matrix at
// the columns sv, through the 7-input rules.
frontend::Prediction direct_prediction(const FitCase& c, const builtin_host::CallResult& fit, bool& ok) {
  // The outputs are used by position, as direct_fit requests them. On a failed kernel call ok
  // becomes false and the empty result means nothing, so the caller must look at ok first.
  const auto& out = fit.outputs;
  const std::vector<double>& sv = out[1].values;
  const std::size_t m = c.test.rows, l = c.data.X.rows, n = sv.size();
  Matrix kall{m, l, std::vector<double>(m * l, 0.0)};
  if (c.fit[1] == 4) {
    // The precomputed test matrix already has a column for every training sample (6 x 30 in the
    // case here), so there is nothing to compute or to place.
    kall = c.test;
  } else {
    // Gathers the support vectors' rows from the training data into a dense n x d matrix, in model
    // order.
    Matrix svx{n, c.data.X.cols, std::vector<double>(n * c.data.X.cols)};
    for (std::size_t s = 0; s < n; ++s)
      for (std::size_t col = 0; col < c.data.X.cols; ++col)
        svx.values[s + n * col] = c.data.X.values[static_cast<std::size_t>(sv[s]) + l * col];
    builtin_host::CallOptions o;
    o.entry = pelvandor_kernel_entry;
    o.nlhs = 1;
    // Kernel, degree, gamma, coef0. Gamma comes from the fit's output, not from c.fit[3], which is
    // NaN when the case leaves gamma to the module.
    const std::vector<double> kopts = {c.fit[1], c.fit[2], out[5].values[0], c.fit[4]};
    const builtin_host::CallResult k = builtin_host::host_call(
        {host_matrix(c.test, kind_of(c.storage)), host_matrix(svx, kind_of(c.storage)), {1, 4, kopts, HostKind::double_full}}, o);
    ok = !k.failed;
    if (!ok) return {};
    // Column s of the computed kernel goes to column sv[s]: with sv = {4, 9}, column 1 lands in
    // column 9. The other columns stay zero, which passes predict's check of all entries for
    // finiteness and adds nothing to the sums, since only the columns sv enter them.
    for (std::size_t s = 0; s < n; ++s)
      for (std::size_t t = 0; t < m; ++t) kall.values[t + m * static_cast<std::size_t>(sv[s])] = k.outputs[0].values[t + m * s];
  }
  ok = true;
  // Views own nothing; the fit's outputs and kall live until predict has returned, and the
  // Prediction holds vectors of its own.
  auto view = [](const builtin_host::Matrix& x) { return frontend::MatrixView{x.values.data(), x.rows, x.cols}; };
  // The entry's formulation codes are the values of the enum, 0 for c_svc to 4 for nu_svr, so the
  // cast needs no table.
  frontend::Formulation f = static_cast<frontend::Formulation>(static_cast<int>(c.fit[0]));
  return frontend::predict({view(out[0]), view(out[1]), view(out[2]), view(out[3]), view(out[4])}, f,
                           {kall.values.data(), kall.rows, kall.cols});
}

// Other tests pick cases by index: 0 for file versions, refusals and targets, 2 for class weights,
// 6 for the precomputed refusals. New cases belong at the end, or those indices must move too.
std::vector<FitCase> fit_cases() {
  // The labels are neither sorted nor consecutive, and one is negative, so a mix-up of class index
  // and label shows in the results. The set is 36 x 4.
  const Data three = clusters({{0, 0}, {3, 0}, {0, 3}}, {3, -1, 7}, 12, 31);
  const Data two = clusters({{0, 0}, {2, 1}}, {1, 2}, 15, 32);
  const Data wave = curve(21);
  // Only X is used, so the labels are dummies. The test points come from other centres and another
  // seed than the training data: four centres with two points each give 8 rows.
  const Matrix test3 = clusters({{0.5, 0}, {3, 0.5}, {0, 2.5}, {1.5, 1.5}}, {0, 0, 0, 0}, 2, 33).X;
  const Matrix test2 = clusters({{0.5, 0}, {2, 1.5}, {1, 0.5}}, {0, 0, 0}, 2, 34).X;
  // Points off the training grid of 0.25 but inside its range of 0 to 5.
  const Matrix wave_test{3, 1, {0.1, 2.2, 4.05}};
  // The training kernel is 30 x 30. The test kernel is 6 x 30, with test rows down and training
  // samples across, the layout predict expects.
  const Matrix gram = linear_gram(two.X, two.X), gram_test = linear_gram(test2, two.X);
  // Entries that need their own epsilon, tolerance or cache size write out the fit vector, as
  // options() cannot set these.
  return {
      {"rbf c_svc, three classes, probability", three, test3, Storage::full, "--kernel rbf --C 4 --probability",
       options(0, 2, nan, 4, 1), {}, "'Kernel', 'rbf', 'C', 4, 'Probability', true", 3},
      {"linear c_svc, two classes, probability, single data", two, test2, Storage::single,
       "--kernel linear --gamma 0.5 --C 2 --probability", options(0, 0, 0.5, 2, 1), {},
       "'Kernel', 'linear', 'Gamma', 0.5, 'C', 2, 'Probability', true", 2},
      {"polynomial nu_svc, sparse data, class weights that multiply", three, test3, Storage::sparse,
       "--kernel polynomial --degree 2 --coef0 1 --formulation nu_svc --nu 0.3 --shrinking 0 "
       "--class-weight 3:2 --class-weight=3:1.5 --class-weight -1:0.5",
       options(1, 1, nan, 1, 0, 0, 2, 1, 0.3, 0), {3, 3, -1, 2, 1.5, 0.5},
       "'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1, 'Formulation', 'nu_svc', 'Nu', 0.3, "
       "'Shrinking', false, 'ClassWeights', [3 2; 3 1.5; -1 0.5]", 0},
      {"sigmoid c_svc, balanced weights", three, test3, Storage::full,
       "--kernel sigmoid --gamma 0.2 --coef0 -0.5 --class-weight balanced", options(0, 3, 0.2, 1, 0, 1, 3, -0.5),
       {}, "'Kernel', 'sigmoid', 'Gamma', 0.2, 'Coef0', -0.5, 'ClassWeights', 'balanced'", 0},
      {"rbf epsilon_svr, probability", wave, wave_test, Storage::full,
       "--kernel rbf --formulation epsilon_svr --C 10 --epsilon 0.05 --probability",
       {3, 2, 3, nan, 0, 10, 0.5, 0.05, 200, 1e-3, 1, 0, 1, 0}, {},
       "'Kernel', 'rbf', 'Formulation', 'epsilon_svr', 'C', 10, 'Epsilon', 0.05, 'Probability', true", 1},
      {"rbf one_class", two, test2, Storage::full, "--kernel rbf --formulation one_class --nu 0.2 --tolerance 1e-4",
       {2, 2, 3, nan, 0, 1, 0.2, 0.1, 200, 1e-4, 1, 0, 0, 0}, {},
       "'Kernel', 'rbf', 'Formulation', 'one_class', 'Nu', 0.2, 'Tolerance', 1e-4", 0},
      {"precomputed c_svc, probability", {gram, two.y}, gram_test, Storage::full,
       "--kernel precomputed --C 3 --probability --cache-mb 50", {0, 4, 3, nan, 0, 3, 0.5, 0.1, 50, 1e-3, 1, 0, 1, 0},
       {}, "'Kernel', 'precomputed', 'C', 3, 'Probability', true, 'CacheMB', 50", 2},
  };
}

// These four names are the link between the tests: round_trips writes the files of case i, and
// refusals and compare_with_octave read them later.
std::string model_file(std::size_t i) { return path("fm-model-" + std::to_string(i) + ".mat"); }
std::string test_file(std::size_t i) { return path("fm-test-" + std::to_string(i) + ".mat"); }
std::string input_file(std::size_t i) { return path("fm-in-" + std::to_string(i) + ".mat"); }
std::string result_file(std::size_t i) { return path("fm-out-" + std::to_string(i) + ".mat"); }

// Runs the program on the files of case i and compares its output with direct_prediction. It needs
// the model file that pelvandor-train has just written, and leaves the result file that
// compare_with_octave reads.
void check_prediction(const FitCase& c, const builtin_host::CallResult& d, std::size_t i) {
  const Run p = run("pelvandor-predict", model_file(i) + " " + test_file(i) + " " + result_file(i));
  // Text on standard error counts as a failure even when the exit code is 0.
  if (!expect(p.code == 0 && p.err.empty(), "pelvandor-predict succeeds", describe(p))) return;
  bool ok = false;
  const frontend::Prediction want = direct_prediction(c, d, ok);
  if (!expect(ok, "the kernel entry called directly succeeds")) return;
  frontend::MatReader r(result_file(i));
  const MatVariable labels = r.read("labels"), values = r.read("values");
  expect(same_bits(labels.values, want.labels) && labels.rows == want.rows && labels.cols == 1,
         "labels: those of the entries called directly", size_of(labels));
  expect(same_bits(values.values, want.values) && values.cols == want.value_cols,
         "values: those of the entries called directly", size_of(values));
  // classes is 1 for regression, whose prob is expected in the file too; only 0 means that it must
  // be absent.
  expect(r.contains("prob") == (c.classes != 0), "prob written exactly when the model has probability information");
  // The sum rule holds for class probabilities only. A regression's single column ends here, with
  // its presence checked.
  if (c.classes < 2) return;
  const MatVariable prob = r.read("prob");
  // The shape goes into the flag first, so a matrix of the wrong size is never indexed and fails
  // the same check.
  bool rows_sum_to_one = prob.rows == want.rows && prob.cols == c.classes;
  for (std::size_t t = 0; rows_sum_to_one && t < prob.rows; ++t) {
    double s = 0;
    for (std::size_t k = 0; k < prob.cols; ++k) s += prob.values[t + prob.rows * k];
    // Each row is summed in floating point, so it can miss 1 by a few rounding errors; 1e-12
    // leaves room for these.
    rows_sum_to_one = std::fabs(s - 1) < 1e-12;
  }
  expect(rows_sum_to_one, "prob is m x k, its rows summing to 1", size_of(prob));
}

// For each case: write the inputs, fit through the entry, train through the program, compare the
// model field by field, then predict. The input files, models and results stay on disk for the
// later tests.
void round_trips() {
  const std::vector<FitCase> cases = fit_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FitCase& c = cases[i];
    check::group("feature round trip: " + c.name);
    write_inputs(c, input_file(i), test_file(i));
    // Without this, a model left by an earlier run could be read as if the program had just
    // written it.
    std::remove(model_file(i).c_str());
    const builtin_host::CallResult d = direct_fit(c);
    // Outputs up to index 7 are read below, so their number is checked along with success; a case
    // that fails here is skipped.
    if (!expect(!d.failed && d.outputs.size() == 8, "the fit entry called directly succeeds", d.identifier + " " + d.message))
      continue;
    const Run r = run("pelvandor-train", c.options + " " + input_file(i) + " " + model_file(i));
    if (!expect(r.code == 0 && r.err.empty(), "pelvandor-train --kernel succeeds", describe(r))) continue;
    expect(r.out.find("optimization finished") != std::string::npos, "the module printed its lines", r.out.substr(0, 200));

    frontend::MatReader file(model_file(i));
    expect(file.contains("model") && !file.contains("coef"), "one variable, model");
    const MatVariable model = file.read("model");
    // The field checks below follow pointers into the struct, so anything else than a 1 x 1 struct
    // ends the case here.
    if (!expect(model.kind == Kind::structure && model.rows == 1 && model.cols == 1, "model is a 1 x 1 struct")) continue;
    // Vector equality covers the names, their number and their order.
    expect(model.field_names == expected_fields(c), "the fields of pelvandor_fit, in its order");
    // The position of each name is the index of the entry's output: Gamma stands last because it
    // is output 5.
    const char* const outputs[] = {"coef", "sv", "rho", "nsv", "labels", "Gamma"};
    for (int k = 0; k < 6; ++k) {
      const MatVariable* f = model.field(outputs[k]);
      const auto& o = d.outputs[static_cast<std::size_t>(k)];
      expect(f && f->kind == Kind::real_double && f->rows == o.rows && f->cols == o.cols && same_bits(f->values, o.values),
             std::string(outputs[k]) + ": the entry's bits");
    }
    if (c.classes > 1)
      expect(same_bits(model.field("ProbA")->values, d.outputs[6].values) &&
                 same_bits(model.field("ProbB")->values, d.outputs[7].values),
             "ProbA and ProbB: the entry's bits");
    if (c.classes == 1)
      expect(same_bits(model.field("ProbSigma")->values, d.outputs[6].values), "ProbSigma: the entry's bits");
    // Each lookup is guarded, so a missing Parameters or a missing member of it leads to failed
    // checks instead of a null dereference.
    const MatVariable* params = model.field("Parameters");
    const MatVariable* weights = params ? params->field("ClassWeights") : nullptr;
    const MatVariable* shrinking = params ? params->field("Shrinking") : nullptr;
    const MatVariable* balanced = params ? params->field("Balanced") : nullptr;
    expect(params && params->field_names ==
                         std::vector<std::string>{"C", "Nu", "Epsilon", "Tolerance", "Shrinking", "ClassWeights", "Balanced"} &&
               params->field("C")->values == std::vector<double>{c.fit[5]} &&
               params->field("Tolerance")->values == std::vector<double>{c.fit[9]},
           "Parameters: its fields, C and Tolerance");
    // The rows must be kept as given: 3:2 and 3:1.5 stay two rows and are not merged into 3:3.
    // Without weights the field is still there, as 0 x 2.
    expect(weights && weights->rows == c.weights.size() / 2 && weights->cols == 2 && weights->values == c.weights,
           "Parameters.ClassWeights: the rows given, m x 2", weights ? size_of(*weights) : "");
    // Balanced weighting shows only in the Balanced flag: in the sigmoid case it is 1 while
    // ClassWeights stays 0 x 2.
    expect(shrinking && shrinking->kind == Kind::logical && shrinking->values == std::vector<double>{c.fit[10]} &&
               balanced && balanced->kind == Kind::logical && balanced->values == std::vector<double>{c.fit[13]},
           "Parameters.Shrinking and Balanced: logical");
    const MatVariable* formulation = model.field("Formulation");
    const MatVariable* kernel = model.field("Kernel");
    // Both tables are indexed by the entry's codes, so their order is fixed: formulation 3 is
    // epsilon_svr and kernel 1 is polynomial.
    const char* const formulations[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
    const char* const kernels[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};
    expect(formulation && formulation->kind == Kind::text &&
               formulation->text == formulations[static_cast<int>(c.fit[0])] && kernel && kernel->kind == Kind::text &&
               kernel->text == kernels[static_cast<int>(c.fit[1])],
           "Formulation and Kernel: char");
    // For the precomputed case the data is the 30 x 30 kernel itself, so both counts are 30.
    expect(model.field("TrainingCount")->values == std::vector<double>{static_cast<double>(c.data.X.rows)} &&
               model.field("FeatureCount")->values == std::vector<double>{static_cast<double>(c.data.X.cols)} &&
               model.field("Degree")->values == std::vector<double>{c.fit[2]} &&
               model.field("Coef0")->values == std::vector<double>{c.fit[4]},
           "TrainingCount, FeatureCount, Degree, Coef0");
    expect(support_vectors_right(c, *model.field("SupportVectors"), d.outputs[1].values),
           "SupportVectors: the rows sv of the data, in its storage (empty for precomputed)");
    check_prediction(c, d, i);
  }

  check::group("feature round trip: X and y of every MAT-file version");
  {
    const FitCase& c = cases[0];
    // Case 0 of the loop above, trained from a compressed version 5 file, is the reference for the
    // other versions.
    const MatVariable want = frontend::MatReader(model_file(0)).read("model");
    const std::pair<fixtures::Version, const char*> versions[] = {{fixtures::Version::v4, "4"},
                                                                   {fixtures::Version::v5, "5"},
                                                                   {fixtures::Version::v73, "7.3"},
                                                                   {fixtures::Version::v73_compressed, "7.3 compressed"}};
    for (const auto& [v, version_name] : versions) {
      const std::string in = path("fm-version.mat"), out = path("fm-version-model.mat");
      std::remove(in.c_str());
      // The temporary MatFile is destroyed at the end of this statement, before the program opens
      // the file.
      MatFile(in, v).real("X", c.data.X).real("y", c.data.y);
      const Run r = run("pelvandor-train", c.options + " " + in + " " + out);
      const std::string label = std::string("version ") + version_name;
      if (!expect(r.code == 0, label + ": trains", describe(r))) continue;
      const MatVariable got = frontend::MatReader(out).read("model");
      // The names are compared first. When they differ the loop does not run, so want.fields is
      // never indexed by the position of a field it may lack.
      bool same = got.field_names == want.field_names;
      for (std::size_t f = 0; same && f < got.fields.size(); ++f)
        same = same_bits(got.fields[f].values, want.fields[f].values);
      expect(same, label + ": the model of the version 5 file");
    }
  }

  check::group("feature round trip: class weights multiply");
  {
    // 3:2 and 3:1.5 train the model of 3:3 (the entry multiplies rows of a label).
    const FitCase c = fit_cases()[2];
    const std::string one = path("fm-weight-3.mat");
    const Run a = run("pelvandor-train", "--kernel polynomial --degree 2 --coef0 1 --formulation nu_svc --nu 0.3 "
                                         "--shrinking 0 --class-weight 3:3 --class-weight -1:0.5 " + input_file(2) + " " + one);
    if (expect(a.code == 0, "trains", describe(a))) {
      const MatVariable m1 = frontend::MatReader(one).read("model"), m2 = frontend::MatReader(model_file(2)).read("model");
      // Only the trained numbers are compared: Parameters.ClassWeights rightly differs, with two
      // rows here and three in the model of case 2.
      expect(same_bits(m1.field("coef")->values, m2.field("coef")->values) &&
                 same_bits(m1.field("rho")->values, m2.field("rho")->values),
             "the same coef and rho");
    }
  }
}

struct RefusalCase {
  const char* name;
  std::string args;
  // 2 stands for a command line or file that cannot be used, 1 for a model, data or parameters
  // that are refused with an identifier.
  int code;
  std::string err;  // a part of standard error
};

// Needs the files that round_trips leaves for cases 0 and 6. Each entry runs a program once and
// checks the exit code, a part of the message, and that no output file appears.
void refusals() {
  const std::string in = input_file(0), model = model_file(0), test = test_file(0), out = path("fm-refused.mat");
  // Added straight after a message, this also pins where the message ends: anything printed
  // between the two makes the search fail.
  const std::string hint = "\nTry 'pelvandor-train --help'.\n";
  const std::string nop = path("fm-plain.mat"), pre = model_file(6), pre_test = test_file(6);
  {
    // The option --probability is left out on purpose: this model is the one that must refuse a
    // request for probabilities.
    const Run r = run("pelvandor-train", "--kernel rbf " + in + " " + nop);
    expect(r.code == 0, "a model without probability information trains", describe(r));
  }
  const std::string bad_test = path("fm-bad-test.mat"), nan_test = path("fm-nan-test.mat"), v73 = path("fm-v73.mat");
  // Three features against the model's four, to reach the dataShape refusal.
  MatFile(bad_test).real("X", {2, 3, {1, 2, 3, 4, 5, 6}});
  // Four columns, as the model expects, so that the NaN is the only thing to object to.
  MatFile(nan_test).real("X", {1, 4, {0, std::nan(""), 0, 0}});
  MatFile(v73, fixtures::Version::v73).structure("model", "coef", {1, 1, {1}});
  // A malformed option ends in the parser with code 2. A well-formed one with a bad value, such as
  // --C 0 or 3:0, gets through to the module and ends with code 1. The precomputed entry fails
  // because X of case 0 is 36 x 4.
  const std::vector<RefusalCase> cases = {
      {"a weight without a colon", "--kernel rbf --class-weight 1 " + in + " " + out, 2,
       "pelvandor-train: option --class-weight needs LABEL:FACTOR (two numbers) or balanced; got '1'" + hint},
      {"a weight without a label", "--kernel rbf --class-weight :2 " + in + " " + out, 2, "got ':2'" + hint},
      {"a weight of words", "--kernel rbf --class-weight a:b " + in + " " + out, 2, "got 'a:b'" + hint},
      {"a weight of three parts", "--kernel rbf --class-weight 1:2:3 " + in + " " + out, 2, "got '1:2:3'" + hint},
      {"a weight with trailing text", "--kernel rbf --class-weight 1:2x " + in + " " + out, 2, "got '1:2x'" + hint},
      {"balanced with given weights", "--kernel rbf --class-weight 1:2 --class-weight balanced " + in + " " + out, 2,
       "--class-weight balanced cannot join LABEL:FACTOR weights" + hint},
      {"shrinking 2", "--kernel rbf --shrinking 2 " + in + " " + out, 2, "option --shrinking needs 0 or 1; got '2'" + hint},
      {"a gamma that is no number", "--kernel rbf --gamma fast " + in + " " + out, 2,
       "option --gamma needs a number; got 'fast'" + hint},
      {"an unknown kernel", "--kernel gauss " + in + " " + out, 2, "unknown kernel 'gauss'; expected linear, polynomial, rbf, sigmoid or precomputed" + hint},
      {"a fit option without --kernel", "--gamma 1 " + in + " " + out, 2, "option --gamma needs --kernel" + hint},
      {"--gram with --kernel", "--gram K --kernel rbf " + in + " " + out, 2, "option --gram does not apply with --kernel" + hint},
      {"--params with --kernel", "--kernel rbf --params p " + in + " " + out, 2,
       "option --params does not apply with --kernel" + hint},
      {"a missing data variable", "--kernel rbf --data Z " + in + " " + out, 2, "has no variable 'Z'"},
      {"C of 0: the module's identifier", "--kernel rbf --C 0 " + in + " " + out, 1, "error: pelvandor_fit:"},
      {"a factor of 0: the module's identifier", "--kernel rbf --class-weight 3:0 " + in + " " + out, 1,
       "error: pelvandor_fit:classWeights: "},
      {"one_class with probability", "--kernel rbf --formulation one_class --probability " + in + " " + out, 1,
       "error: pelvandor_fit:probability: "},
      {"a precomputed kernel that is not square", "--kernel precomputed " + in + " " + out, 1,
       "error: pelvandor_fit:dataShape: "},
  };
  check::group("pelvandor-train --kernel: refusals");
  for (const RefusalCase& c : cases) {
    // Removed before each run, so that the check for the file below speaks of this run alone.
    std::remove(out.c_str());
    const Run r = run("pelvandor-train", c.args);
    expect(r.code == c.code && r.err.find(c.err) != std::string::npos, c.name, describe(r));
    expect(!exists(out), std::string(c.name) + ": nothing written");
  }

  // The precomputed model makes the program look for Ktest instead of X, which the feature file of
  // case 0 lacks: a file error, code 2. With --columns sv the 30 columns of the full test kernel
  // do not match the number of support vectors: a refusal, code 1.
  const std::vector<RefusalCase> predict_cases = {
      {"--probability on a model without it", "--probability " + nop + " " + test + " " + out, 1,
       "error: pelvandor_predict:probability: "},
      {"test data with other features", model + " " + bad_test + " " + out, 1, "error: pelvandor_predict:dataShape: "},
      {"test data with NaN", model + " " + nan_test + " " + out, 1, "error: pelvandor_predict:notFinite: "},
      {"--columns sv on a feature model", "--columns sv " + model + " " + test + " " + out, 1,
       "error: pelvandor_predict:options: "},
      {"a precomputed test kernel with the SVs' columns passed as all", "--columns sv " + pre + " " + pre_test + " " + out,
       1, "error: pelvandor_predict:sv: "},
      {"a precomputed model on features", pre + " " + test + " " + out, 2, "has no variable 'Ktest'"},
      {"--formulation with a model struct", "--formulation nu_svc " + model + " " + test + " " + out, 2,
       "--formulation applies to five-variable model files"},
      {"--columns with a value other than sv or all", "--columns some " + model + " " + test + " " + out, 2,
       "option --columns needs sv or all; got 'some'"},
      {"a struct that is no model", v73 + " " + test + " " + out, 2,
       "structs of version 7.3 (HDF5) MAT-files are not read; save the model with -v7 or -v6"},
      {"--data on five-variable files", "--data Z " + in + " " + test + " " + out, 2, "has no variable 'model'"},
  };
  check::group("pelvandor-predict with a model struct: refusals");
  for (const RefusalCase& c : predict_cases) {
    std::remove(out.c_str());
    const Run r = run("pelvandor-predict", c.args);
    expect(r.code == c.code && r.err.find(c.err) != std::string::npos, c.name, describe(r));
    expect(!exists(out), std::string(c.name) + ": nothing written");
  }
  {
    // A model struct that lacks a field is no model.
    const std::string partial = path("fm-partial.mat");
    // The file has a variable named model, so the program takes the struct route, and the refusal
    // comes from the check of the fields with code 1, not from a missing variable with code 2.
    MatFile(partial).structure("model", "coef", {1, 1, {1}});
    const Run r = run("pelvandor-predict", partial + " " + test + " " + out);
    expect(r.code == 1 && r.err.find("error: pelvandor_predict:model: The model lacks fields") != std::string::npos,
           "a struct without the model's fields: pelvandor_predict:model", describe(r));
  }
}

// Octave: the front end's models load and predict there as the M-file's
// own, and the M-file's models saved by Octave predict here as there.
void compare_with_octave(const std::string& root, const std::string& mex_dir) {
  const std::string what = "model structs against mfiles/pelvandor_fit.m and pelvandor_predict.m";
  // Returns before a group is opened. Once Octave is ready, a missing M-file or MEX file is a
  // failed check and not a silent skip.
  if (!programs::octave_ready(what)) return;
  check::group(what);
  if (!expect(!root.empty() && exists(root + "/mfiles/pelvandor_fit.m"), "mfiles/pelvandor_fit.m found", root)) return;
  if (!expect(!mex_dir.empty() && exists(mex_dir + "/pelvandor_fit_mex.mex"), "pelvandor_fit_mex.mex built for Octave",
              mex_dir))
    return;
  const std::vector<FitCase> cases = fit_cases();
  // All cases go into one script and one Octave run. classes lists the class of each field, which
  // the comparison below needs because isequaln takes a single and a double of equal value as
  // equal.
  std::string script = "addpath('" + root + "/mfiles'); addpath('" + mex_dir + "');\n"
                       "classes = @(s) cellfun (@class, struct2cell (s), 'UniformOutput', false);\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    const FitCase& c = cases[i];
    const bool precomputed = c.fit[1] == 4;
    const std::string test_var = precomputed ? "t.Ktest" : "t.X";
    // isequaln accepts matching NaNs but ignores field order, class and sparsity, so each of these
    // has its own test. prob is set to [] when the model has none, so that save finds all four
    // variables. ref is saved under the name model, which pelvandor-predict looks for by default.
    script += "d = load('" + input_file(i) + "'); t = load('" + test_file(i) + "'); f = load('" + model_file(i) + "');\n"
              "ref = pelvandor_fit (d.X, d.y, " + c.octave + ");\n"
              "same = isequaln (f.model, ref) && isequal (fieldnames (f.model), fieldnames (ref)) "
              "&& isequal (classes (f.model), classes (ref)) "
              "&& isequal (classes (f.model.Parameters), classes (ref.Parameters)) "
              "&& issparse (f.model.SupportVectors) == issparse (ref.SupportVectors);\n"
              "if (isfield (ref, 'ProbA') || isfield (ref, 'ProbSigma'))\n"
              "  [labels, values, prob] = pelvandor_predict (f.model, " + test_var + ");\n"
              "else\n"
              "  [labels, values] = pelvandor_predict (f.model, " + test_var + "); prob = [];\n"
              "end\n"
              "same = double (same);\n"
              "save ('-v6', '" + path("fm-octave-" + n + ".mat") + "', 'labels', 'values', 'prob', 'same');\n"
              "model = ref;\n"
              "save ('-v7', '" + path("fm-octave-model7-" + n + ".mat") + "', 'model');\n"
              "save ('-v6', '" + path("fm-octave-model6-" + n + ".mat") + "', 'model');\n";
  }
  // A script error leaves result files missing, so the comparison stops here and shows the start
  // of Octave's output.
  if (!expect(programs::run_octave("fm-compare", script), "Octave runs pelvandor_fit and pelvandor_predict",
              slurp(path("fm-compare.out")).substr(0, 2000)))
    return;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FitCase& c = cases[i];
    const std::string n = std::to_string(i);
    // An unreadable result file becomes one failed check, and the next case still runs.
    try {
      frontend::MatReader theirs(path("fm-octave-" + n + ".mat"));
      expect(theirs.read("same").values == std::vector<double>{1},
             c.name + ": Octave loads the front end's model as pelvandor_fit's own (fields, order, classes, values)");
      const MatVariable labels = theirs.read("labels"), values = theirs.read("values"), prob = theirs.read("prob");
      // Written by check_prediction during round_trips, from the front end's own model and the
      // same test file.
      frontend::MatReader mine(result_file(i));
      expect(same_bits(labels.values, mine.read("labels").values) && same_bits(values.values, mine.read("values").values),
             c.name + ": pelvandor_predict in Octave gives the front end's labels and values, bit for bit");
      // Both routes run the core's one implementation of the probabilities.
      const auto prob_agrees = [&](const MatVariable& p) {
        // The shape is compared too, since a 2 x 3 and a 3 x 2 matrix can hold the same six
        // numbers.
        return p.rows == prob.rows && p.cols == prob.cols && same_bits(p.values, prob.values);
      };
      const std::string prob_rule = "prob, bit for bit";
      if (c.classes != 0) expect(prob_agrees(mine.read("prob")), c.name + ": " + prob_rule);
      // The other direction: the model fitted and saved by Octave, in both formats the program
      // reads structs from, must predict what Octave predicted.
      for (const char* version : {"7", "6"}) {
        const std::string out = path("fm-from-octave.mat");
        const Run r = run("pelvandor-predict", path("fm-octave-model" + std::string(version) + "-" + n + ".mat") + " " +
                                                   test_file(i) + " " + out);
        if (!expect(r.code == 0, c.name + ": pelvandor-predict reads Octave's save -v" + version, describe(r))) continue;
        frontend::MatReader from(out);
        expect(same_bits(from.read("labels").values, labels.values) && same_bits(from.read("values").values, values.values),
               c.name + ": Octave's model (-v" + version + ") predicts here as there, bit for bit");
        if (c.classes != 0) expect(prob_agrees(from.read("prob")), c.name + ": Octave's model (-v" + version + "), " + prob_rule);
      }
    } catch (const frontend::FileError& e) {
      expect(false, c.name + ": results read", e.what());
    }
  }
}

// A logical y (y = labels == 3) trains as pelvandor_fit.m takes it: the
// model of the classes 0 and 1 in double, in training and in folds.
// pelvandor_fit takes y of any real numeric class or logical as double
// (y(:)); the fit and --cv routes must give the bits of those doubles.
void converted_targets() {
  check::group("feature fits: logical, integer and single targets");
  // A copy, not a reference: the vector returned by fit_cases() is gone at the end of this
  // statement.
  const FitCase c = fit_cases()[0];
  // The labels 3, -1 and 7 moved to 4, 0 and 8, which every class holds;
  // a logical y is two classes.
  Matrix shifted = c.data.y, y01 = c.data.y;
  for (double& v : shifted.values) v += 1;
  // 3 and 7 become 1 and -1 becomes 0, so y01 has 24 ones and 12 zeros.
  for (double& v : y01.values) v = v > 0 ? 1 : 0;
  // y refers to shifted or y01 and copies neither, so both must outlive the table.
  struct Targets {
    const char* class_name;
    fixtures::Version version;
    const Matrix& y;
  };
  const Targets table[] = {{"logical", fixtures::Version::v5, y01},
                           {"uint8", fixtures::Version::v5, shifted},
                           {"int32", fixtures::Version::v5_compressed, shifted},
                           {"int64", fixtures::Version::v5, shifted},
                           {"uint8", fixtures::Version::v73, shifted},
                           {"single", fixtures::Version::v5, shifted}};
  for (const Targets& t : table) {
    const std::string converted = path("fm-targets.mat"), as_double = path("fm-targets-double.mat");
    std::remove(converted.c_str());
    {
      // The enclosing scope destroys f before pelvandor-train opens the file.
      MatFile f(converted, t.version);
      f.real("X", c.data.X);
      const std::string cls = t.class_name;
      if (cls == "logical") f.logical("y", t.y);
      else if (cls == "single") f.single("y", t.y);
      else f.integers("y", cls, t.y);
    }
    // The reference file holds the same numbers, with y as double; any difference in the results
    // then comes from the conversion of y.
    MatFile(as_double).real("X", c.data.X).real("y", t.y);
    const std::string label = std::string(t.class_name) + (t.version == fixtures::Version::v73 ? " (version 7.3)" : "");
    // The second form cross-validates in three folds and writes predictions instead of a model, so
    // the conversion is tested on both routes.
    for (const std::string& how : {std::string("--kernel rbf"), std::string("--kernel rbf --cv 3")}) {
      const std::string a = path("fm-targets-out.mat"), b = path("fm-targets-double-out.mat");
      const Run ra = run("pelvandor-train", how + " " + converted + " " + a);
      const Run rb = run("pelvandor-train", how + " " + as_double + " " + b);
      const std::string what = label + ", " + how;
      if (!expect(ra.code == 0 && rb.code == 0, what + ": trains as on double targets", describe(ra) + describe(rb)))
        continue;
      // The two runs use different file names, so this also requires that the printed lines do not
      // depend on them.
      expect(ra.out == rb.out, what + ": the same printed lines");
      frontend::MatReader fa(a), fb(b);
      // The name follows the route: a fit writes model, cross-validation writes predicted.
      const char* name = how.find("--cv") == std::string::npos ? "model" : "predicted";
      const MatVariable va = fa.read(name), vb = fb.read(name);
      const MatVariable* la = va.field("labels");
      const MatVariable* lb = vb.field("labels");
      // A labels field exists only in a model struct, so its presence picks the comparison: labels
      // and coef for a model, the whole vector for predictions.
      if (la && lb) expect(same_bits(la->values, lb->values) && same_bits(va.field("coef")->values, vb.field("coef")->values),
                           what + ": the model of double (y)");
      else expect(va.kind == Kind::real_double && same_bits(va.values, vb.values), what + ": the predictions of double (y)");
    }
  }

  // Only the targets convert: integer data is refused as pelvandor_fit
  // refuses it.
  const std::string in = path("fm-integer-data.mat"), out = path("fm-integer-data-out.mat");
  // y stays double here, so the class of X is the only cause for a refusal.
  MatFile(in).integers("X", "int32", c.data.X).real("y", c.data.y);
  std::remove(out.c_str());
  const Run r = run("pelvandor-train", "--kernel rbf " + in + " " + out);
  expect(r.code == 1 && r.err.find("pelvandor_fit:inputType") != std::string::npos && !exists(out),
         "int32 X: refused with pelvandor_fit:inputType, nothing written", describe(r));
}

}  // namespace

// round_trips must come first: refusals and compare_with_octave read the files it leaves.
// converted_targets writes its own inputs and could run at any point.
void run_all(const std::string& root, const std::string& mex_dir) {
  round_trips();
  refusals();
  converted_targets();
  compare_with_octave(root, mex_dir);
}

}  // namespace feature_tests
