// Writes the problems the runners are compared on: one folder per case,
// holding K.bin, y.bin and params.bin (see problem_files.h), "expect" with
// "ok" or the error identifier the call must end with, "pairs" with the
// number of class pairs the call trains (k(k-1)/2 for a classification
// with k classes, 0 for the other formulations and for rejected inputs),
// and, for the interrupted case, "interrupt" with the poll at which Ctrl-C
// is raised. A case with a single-precision variant also holds K-single.bin,
// the same Gram matrix as a matrix of class single; its K.bin then holds
// those float values as doubles, so both calls must give the same bytes.
//
// With a second folder, also the problems of the feature modules there,
// one folder per case: "module" with the module's name
// (pelvandor_fit_mex or pelvandor_kernel_mex, in its kernel and its
// probability form), its inputs in1.bin,
// in2.bin, ..., "outputs" with the nlhs of the call, and "expect" as
// above.
//
//   pelvandor_make_problems <folder> [<feature folder>]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "problem_files.h"

namespace {

using problem_files::Matrix;

class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  double uniform() {  // [0, 1)
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_;
};

std::vector<double> points(int l, int dims, Lcg& rng) {
  std::vector<double> x(static_cast<std::size_t>(l) * dims);
  for (double& v : x) v = rng.uniform() * 2 - 1;
  return x;
}

// Gaussian kernel exp(-gamma |xi - xj|^2), or the plain dot product when
// gamma is 0.
Matrix gram(const std::vector<double>& x, int l, int dims, double gamma) {
  Matrix k;
  k.rows = k.cols = static_cast<std::uint64_t>(l);
  k.values.resize(static_cast<std::size_t>(l) * l);
  for (int i = 0; i < l; ++i)
    for (int j = 0; j < l; ++j) {
      double s = 0;
      for (int d = 0; d < dims; ++d) {
        const double a = x[i * dims + d], b = x[j * dims + d];
        s += gamma > 0 ? (a - b) * (a - b) : a * b;
      }
      k.values[static_cast<std::size_t>(j) * l + i] = gamma > 0 ? std::exp(-gamma * s) : s;
    }
  return k;
}

Matrix column(const std::vector<double>& v) {
  Matrix m;
  m.rows = v.size();
  m.cols = 1;
  m.values = v;
  return m;
}

struct Params {
  int formulation;
  double C = 1, nu = 0.5, epsilon = 0.1, tolerance = 0.001, cache_mb = 40, shrinking = 1;
};

Matrix parameter_row(const Params& p) {
  Matrix m;
  m.rows = 1;
  m.cols = 11;
  m.values.assign(11, 0.0);
  m.values[1] = 3;  // kernel settings: not read with a Gram matrix
  m.values[2] = 0.5;
  m.values[4] = p.C;
  m.values[5] = p.cache_mb;
  m.values[6] = p.tolerance;
  m.values[7] = p.formulation;
  m.values[8] = p.nu;
  m.values[9] = p.epsilon;
  m.values[10] = p.shrinking;
  return m;
}

// Class labels from the sign pattern of two coordinates, with 10% flipped
// so that the classes overlap and some multipliers reach their bound.
std::vector<double> class_labels(const std::vector<double>& x, int l, int dims, const std::vector<double>& labels,
                                 Lcg& rng) {
  std::vector<double> y(l);
  const int k = static_cast<int>(labels.size());
  for (int i = 0; i < l; ++i) {
    const double angle = std::atan2(x[i * dims + 1], x[i * dims]) + 3.14159265358979;
    int c = static_cast<int>(angle / (2 * 3.14159265358979) * k) % k;
    if (rng.uniform() < 0.1) c = (c + 1) % k;
    y[i] = labels[c];
  }
  return y;
}

std::vector<double> regression_targets(const std::vector<double>& x, int l, int dims, Lcg& rng) {
  std::vector<double> y(l);
  for (int i = 0; i < l; ++i) y[i] = std::sin(3 * x[i * dims]) + 0.5 * x[i * dims + 1] + 0.2 * (rng.uniform() - 0.5);
  return y;
}

bool failed = false;

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) failed = true;
}

// The pairs a successful classification trains: k(k-1)/2 for the k
// distinct labels among the first l targets.
long pair_count(const Matrix& k, const Matrix& y, const Matrix& params, const std::string& expect) {
  const double formulation = params.values[7];
  if (expect != "ok" || (formulation != 0 && formulation != 1)) return 0;
  std::vector<double> labels;
  for (std::size_t i = 0; i < k.rows; ++i) {
    bool seen = false;
    for (double label : labels) seen = seen || label == y.values[i];
    if (!seen) labels.push_back(y.values[i]);
  }
  const long classes = static_cast<long>(labels.size());
  return classes * (classes - 1) / 2;
}

enum class Variants { double_only, with_single };

void write_case(const std::string& root, const std::string& name, const Matrix& k, const Matrix& y,
                const Matrix& params, const std::string& expect, Variants variants = Variants::double_only,
                long interrupt_after = 0) {
  const std::string dir = root + "/" + name;
  mkdir(dir.c_str(), 0755);
  Matrix gram = k;
  if (variants == Variants::with_single) {
    for (double& v : gram.values) v = static_cast<float>(v);
    Matrix single = gram;
    single.single = true;
    if (!problem_files::write_matrix((dir + "/K-single.bin").c_str(), single)) failed = true;
  }
  if (!problem_files::write_matrix((dir + "/K.bin").c_str(), gram) ||
      !problem_files::write_matrix((dir + "/y.bin").c_str(), y) ||
      !problem_files::write_matrix((dir + "/params.bin").c_str(), params))
    failed = true;
  write_text(dir + "/expect", expect + "\n");
  write_text(dir + "/pairs", std::to_string(pair_count(gram, y, params, expect)) + "\n");
  if (interrupt_after > 0) write_text(dir + "/interrupt", std::to_string(interrupt_after) + "\n");
}

struct Data {
  std::vector<double> x;
  Matrix k;
};

Data data(int l, int dims, double gamma, std::uint64_t seed) {
  Lcg point_rng(seed);
  Data d;
  d.x = points(l, dims, point_rng);
  d.k = gram(d.x, l, dims, gamma);
  return d;
}


// The feature modules' problems.

// Feature rows: l x d, column-major, uniform in [lo, hi), with about
// `zeros` of the entries set to 0; rounded to floats when `single`.
Matrix features(int l, int d, double lo, double hi, double zeros, bool single, std::uint64_t seed) {
  Lcg rng(seed);
  Matrix m;
  m.rows = static_cast<std::uint64_t>(l);
  m.cols = static_cast<std::uint64_t>(d);
  m.values.resize(static_cast<std::size_t>(l) * d);
  for (double& v : m.values) {
    v = lo + (hi - lo) * rng.uniform();
    if (rng.uniform() < zeros) v = 0;
    if (single) v = static_cast<float>(v);
  }
  m.single = single;
  return m;
}

Matrix sparse(Matrix m) {
  m.sparse = true;
  return m;
}

// Labels from the sum of the first two features, cut into k bands of
// [lo, hi), 10% moved to the next band.
Matrix band_labels(const Matrix& x, const std::vector<double>& labels, double lo, double hi, Lcg& rng) {
  const int k = static_cast<int>(labels.size());
  std::vector<double> y(x.rows);
  for (std::size_t i = 0; i < x.rows; ++i) {
    const double t = (x.values[i] + x.values[x.rows + i] - 2 * lo) / (2 * (hi - lo));
    int c = static_cast<int>(t * k);
    c = c < 0 ? 0 : c >= k ? k - 1 : c;
    if (rng.uniform() < 0.1) c = (c + 1) % k;
    y[i] = labels[static_cast<std::size_t>(c)];
  }
  return column(y);
}

Matrix smooth_targets(const Matrix& x, Lcg& rng) {
  std::vector<double> y(x.rows);
  for (std::size_t i = 0; i < x.rows; ++i)
    y[i] = std::sin(2 * x.values[i]) + x.values[x.rows + i] * x.values[2 * x.rows + i] + 0.1 * (rng.uniform() - 0.5);
  return column(y);
}

// pelvandor_fit_mex's options, in the order of gateway/fit_call.h.
struct FitOptions {
  double formulation = 0, kernel = 2, degree = 3, gamma = NAN, coef0 = 0, C = 1, nu = 0.5, epsilon = 0.1,
         cache_mb = 40, tolerance = 0.001, shrinking = 1, verbose = 0, probability = 0, balanced = 0;
  Matrix row() const {
    Matrix m;
    m.rows = 1;
    m.values = {formulation, kernel, degree,    gamma,   coef0,       C,          nu,
                epsilon,     cache_mb, tolerance, shrinking, verbose, probability, balanced};
    m.cols = m.values.size();
    return m;
  }
};

Matrix rows_of(std::vector<double> values, std::uint64_t cols) {
  Matrix m;
  m.cols = cols;
  m.rows = cols ? values.size() / cols : 0;
  m.values = std::move(values);
  return m;
}

void write_module_case(const std::string& root, const std::string& name, const std::string& module,
                       const std::vector<Matrix>& inputs, int outputs, const std::string& expect) {
  const std::string dir = root + "/" + name;
  mkdir(dir.c_str(), 0755);
  for (std::size_t k = 0; k < inputs.size(); ++k)
    if (!problem_files::write_matrix((dir + "/in" + std::to_string(k + 1) + ".bin").c_str(), inputs[k])) failed = true;
  write_text(dir + "/module", module + "\n");
  write_text(dir + "/outputs", std::to_string(outputs) + "\n");
  write_text(dir + "/expect", expect + "\n");
}

void fit_case(const std::string& root, const std::string& name, const Matrix& x, const Matrix& y,
              const FitOptions& o, const Matrix& weights = rows_of({}, 0), const std::string& expect = "ok") {
  write_module_case(root, name, "pelvandor_fit_mex", {x, y, o.row(), weights}, 8, expect);
}

void kernel_case(const std::string& root, const std::string& name, const Matrix& a, const Matrix& b,
                 std::vector<double> options, const std::string& expect = "ok") {
  write_module_case(root, name, "pelvandor_kernel_mex", {a, b, rows_of(std::move(options), 4)}, 1, expect);
}

// A char row, as the host hands 'text' over.
Matrix text(const std::string& t) {
  Matrix m;
  m.rows = 1;
  m.cols = t.size();
  m.values.assign(t.begin(), t.end());
  m.text = true;
  return m;
}

// pelvandor_kernel_mex ('probabilities', values, ProbA, ProbB).
void probability_case(const std::string& root, const std::string& name, const Matrix& values, const Matrix& a,
                      const Matrix& b, const std::string& form = "probabilities", const std::string& expect = "ok") {
  write_module_case(root, name, "pelvandor_kernel_mex", {text(form), values, a, b}, 1, expect);
}

// The class probabilities of m samples with k classes: decision values in
// [-3, 3) (the first row far out, where the pairs' sigmoids are clamped),
// sigmoids with a in [-4, -0.5) and b in [-1, 1).
void probability_cases(const std::string& root) {
  Lcg rng(41);
  const std::uint64_t m = 50;
  for (std::uint64_t k : {1u, 2u, 3u, 4u, 10u}) {
    const std::uint64_t pairs = k * (k - 1) / 2;
    Matrix values = rows_of(std::vector<double>(m * pairs), pairs), a = rows_of(std::vector<double>(pairs), pairs),
           b = rows_of(std::vector<double>(pairs), pairs);
    values.rows = m;
    for (double& v : values.values) v = 6 * rng.uniform() - 3;
    for (std::uint64_t q = 0; q < pairs; ++q) {
      values.values[q * m] = q % 2 ? 40 : -40;
      a.values[q] = -0.5 - 3.5 * rng.uniform();
      b.values[q] = 2 * rng.uniform() - 1;
    }
    probability_case(root, "probabilities_" + std::to_string(k) + "class", values, a, b);
  }
  const Matrix values = rows_of({0.5, -1, 2, 0.25, -0.75, 3}, 3), a = rows_of({-2, -1.5, -0.5}, 3),
               b = rows_of({0.1, -0.2, 0.3}, 3);
  probability_case(root, "probabilities_reject_form", values, a, b, "probability", "pelvandor_predict:options");
  probability_case(root, "probabilities_reject_pairs", values, rows_of({-2, -1.5}, 2), b, "probabilities",
                   "pelvandor_predict:model");
  Matrix with_nan = values;
  with_nan.values[4] = NAN;
  probability_case(root, "probabilities_reject_nan", with_nan, a, b, "probabilities", "pelvandor_predict:notFinite");
}

// Every formulation but nu_svr and every kernel, from full double, single
// and sparse rows, with class weights and the probability information; a
// polynomial of degree 2.5 needs a base of no sign, so its rows are in
// [0, 1).
void write_feature_problems(const std::string& root) {
  mkdir(root.c_str(), 0755);
  Lcg rng(20261224);
  const Matrix classes = features(150, 6, -1, 1, 0, false, 31);
  const Matrix three = band_labels(classes, {1, 2, 3}, -1, 1, rng);
  {
    FitOptions o;  // rbf with the default gamma; progress lines on
    o.C = 3;
    o.verbose = 1;
    fit_case(root, "fit_c_svc_rbf_3class_weights", classes, three, o, rows_of({1, 3, 2, 0.5}, 2));
  }
  {
    FitOptions o;
    o.gamma = 0.3;
    o.C = 3;
    fit_case(root, "fit_c_svc_rbf_3class_single", features(150, 6, -1, 1, 0, true, 31), three, o,
             rows_of({2, 1.5}, 2));
  }
  const Matrix positive = features(120, 8, 0, 1, 0.6, false, 32);
  {
    FitOptions o;
    o.kernel = 1;
    o.degree = 2.5;
    o.gamma = 0.5;
    o.coef0 = 1;
    o.C = 2;
    fit_case(root, "fit_c_svc_poly2.5_sparse", sparse(positive), band_labels(positive, {-1, 1}, 0, 0.8, rng), o);
  }
  {
    FitOptions o;
    o.formulation = 1;
    o.kernel = 3;
    o.gamma = 0.1;
    o.coef0 = -0.5;
    o.nu = 0.3;
    o.shrinking = 0;
    fit_case(root, "fit_nu_svc_sigmoid_3class", classes, band_labels(classes, {5, -5, 0}, -1, 1, rng), o);
  }
  {
    FitOptions o;
    o.formulation = 2;
    o.gamma = 2;
    o.nu = 0.2;
    fit_case(root, "fit_one_class_rbf_sparse", sparse(positive), column(std::vector<double>(120, 0.0)), o);
  }
  const Matrix inputs = features(100, 4, -1, 1, 0, false, 33);
  const Matrix targets = smooth_targets(inputs, rng);
  {
    FitOptions o;
    o.formulation = 3;
    o.kernel = 1;
    o.degree = 3;
    o.gamma = 0.4;
    o.coef0 = 1;
    o.C = 2;
    o.epsilon = 0.05;
    o.probability = 1;
    fit_case(root, "fit_epsilon_svr_poly3_probability", inputs, targets, o);
  }
  {
    FitOptions o;
    o.formulation = 3;
    o.kernel = 3;
    o.gamma = 0.2;
    o.coef0 = 0.1;
    o.epsilon = 0.1;
    fit_case(root, "fit_epsilon_svr_sigmoid_single", features(100, 4, -1, 1, 0, true, 33), targets, o);
  }
  {
    FitOptions o;
    o.gamma = 1;
    o.probability = 1;
    const Matrix x = features(90, 3, -1, 1, 0, false, 34);
    fit_case(root, "fit_c_svc_rbf_3class_probability", x, band_labels(x, {0, 1, 2}, -1, 1, rng), o,
             rows_of({1, 2, 1.5, 0.75}, 2));
  }
  {
    FitOptions o;
    o.kernel = 0;
    o.C = 10;
    o.balanced = 1;
    fit_case(root, "fit_c_svc_linear_sparse_balanced", sparse(positive), band_labels(positive, {1, 1, 1, -1}, 0, 0.8, rng),
             o);
  }

  // Kernel values between test rows and support vectors.
  const Matrix tests = features(40, 6, -1, 1, 0, false, 35);
  const Matrix svs = features(25, 6, -1, 1, 0, false, 36);
  kernel_case(root, "kernel_rbf", tests, svs, {2, 0, 0.4, 0});
  kernel_case(root, "kernel_poly2.5_sparse", sparse(features(40, 8, 0, 1, 0.6, false, 37)),
              sparse(features(25, 8, 0, 1, 0.6, false, 38)), {1, 2.5, 0.5, 1});
  kernel_case(root, "kernel_poly3", tests, svs, {1, 3, 1, 0});
  kernel_case(root, "kernel_sigmoid_single", features(40, 6, -1, 1, 0, true, 35), svs, {3, 0, 0.3, -0.2});
  kernel_case(root, "kernel_linear_sparse", sparse(features(40, 8, -1, 1, 0.6, false, 39)), 
              sparse(features(25, 8, -1, 1, 0.6, false, 40)), {0, 0, 0, 0});

  // Rejected inputs, each with its identifier.
  {
    FitOptions o;
    o.kernel = 7;
    fit_case(root, "fit_reject_kernel", classes, three, o, rows_of({}, 0), "pelvandor_fit:options");
    Matrix with_nan = classes;
    with_nan.values[3 * 150 + 17] = NAN;
    fit_case(root, "fit_reject_nan", with_nan, three, FitOptions(), rows_of({}, 0), "pelvandor_fit:notFinite");
    fit_case(root, "fit_reject_weights", classes, three, FitOptions(), rows_of({1, 2, 3, 4, 5, 6}, 3),
             "pelvandor_fit:classWeights");
    FitOptions one_class;
    one_class.formulation = 2;
    one_class.probability = 1;
    fit_case(root, "fit_reject_probability", classes, three, one_class, rows_of({}, 0), "pelvandor_fit:probability");
    Matrix short_targets = three;
    short_targets.rows = 100;
    short_targets.values.resize(100);
    fit_case(root, "fit_reject_targets", classes, short_targets, FitOptions(), rows_of({}, 0), "pelvandor_fit:targets");
  }
  kernel_case(root, "kernel_reject_columns", tests, features(25, 5, -1, 1, 0, false, 36), {2, 0, 0.4, 0},
              "pelvandor_predict:dataShape");
  Matrix infinite = svs;
  infinite.values[30] = INFINITY;
  kernel_case(root, "kernel_reject_inf", tests, infinite, {2, 0, 0.4, 0}, "pelvandor_predict:notFinite");
  kernel_case(root, "kernel_reject_kernel", tests, svs, {5, 0, 0.4, 0}, "pelvandor_predict:model");
  probability_cases(root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: pelvandor_make_problems <folder> [<feature folder>]\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  Lcg rng(20240611);
  const Variants single = Variants::with_single;

  // Formulations 0..4, each with shrinking on and off on the same data.
  Data two = data(60, 2, 2.0, 11);
  const Matrix two_labels = column(class_labels(two.x, 60, 2, {2, -1}, rng));
  const Matrix two_nu_labels = column(class_labels(two.x, 60, 2, {1, -1}, rng));
  Data cloud = data(50, 3, 1.0, 12);
  Data curve = data(80, 2, 3.0, 13);
  const Matrix curve_targets = column(regression_targets(curve.x, 80, 2, rng));
  for (int shrinking = 1; shrinking >= 0; --shrinking) {
    const std::string suffix = shrinking ? "_shrink" : "_noshrink";
    Params p;
    p.shrinking = shrinking;

    p.formulation = 0;
    p.C = 4;
    write_case(root, "c_svc" + suffix, two.k, two_labels, parameter_row(p), "ok", single);

    p.formulation = 1;
    p.nu = 0.3;
    write_case(root, "nu_svc" + suffix, two.k, two_nu_labels, parameter_row(p), "ok", single);

    p.formulation = 2;
    p.nu = 0.2;
    write_case(root, "one_class" + suffix, cloud.k, column(std::vector<double>(50, 0.0)), parameter_row(p), "ok",
               single);

    p.formulation = 3;
    p.C = 10;
    p.epsilon = 0.05;
    write_case(root, "epsilon_svr" + suffix, curve.k, curve_targets, parameter_row(p), "ok", single);

    p.formulation = 4;
    p.nu = 0.4;
    write_case(root, "nu_svr" + suffix, curve.k, curve_targets, parameter_row(p), "ok", single);
  }

  {
    // Three and four classes, labels out of order; more targets than rows.
    Data d = data(90, 2, 2.0, 14);
    Params p;
    p.formulation = 0;
    p.C = 2;
    std::vector<double> y = class_labels(d.x, 90, 2, {3, 1, 7}, rng);
    y.insert(y.end(), {5, 5, 5});
    write_case(root, "c_svc_3class", d.k, column(y), parameter_row(p), "ok", single);
    p.formulation = 1;
    p.nu = 0.25;
    p.shrinking = 0;
    write_case(root, "nu_svc_4class_noshrink", d.k, column(class_labels(d.x, 90, 2, {4, -2, 9, 0}, rng)),
               parameter_row(p), "ok");
  }
  {
    // Many classes, so that the pairs keep several workers busy: 6, 8 and
    // 10 wedges of the plane (15, 28 and 45 pairs). Each takes long enough
    // (a large C, overlapping classes) for all the workers to be busy at
    // once. With 10 classes l is above 2048, so the Gram values are
    // scanned in several runs too.
    Params p;
    p.formulation = 0;
    p.C = 100;
    Data six = data(600, 2, 3.0, 18);
    write_case(root, "c_svc_6class", six.k, column(class_labels(six.x, 600, 2, {6, 5, 4, 3, 2, 1}, rng)),
               parameter_row(p), "ok", single);
    Data ten = data(2100, 2, 4.0, 19);
    write_case(root, "c_svc_10class", ten.k,
               column(class_labels(ten.x, 2100, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, rng)), parameter_row(p), "ok");
    p.formulation = 1;
    p.nu = 0.2;
    p.shrinking = 0;
    Data eight = data(800, 3, 2.0, 20);
    write_case(root, "nu_svc_8class_noshrink", eight.k,
               column(class_labels(eight.x, 800, 3, {-4, -3, -2, -1, 1, 2, 3, 4}, rng)), parameter_row(p), "ok");
  }
  {
    // A linear kernel with a large C and a cache too small for the Gram
    // matrix: many iterations, shrinking and column evictions.
    Data d = data(300, 5, 0.0, 15);
    Params p;
    p.formulation = 0;
    p.C = 100;
    p.cache_mb = 0.05;
    const Matrix labels = column(class_labels(d.x, 300, 5, {1, -1}, rng));
    write_case(root, "c_svc_linear_small_cache", d.k, labels, parameter_row(p), "ok");
    // The same problem stopped by Ctrl-C at the second poll.
    write_case(root, "c_svc_interrupted", d.k, labels, parameter_row(p), "Pelvandor:interrupted", single, 2);
    Params r;
    r.formulation = 3;
    r.C = 50;
    r.epsilon = 0.01;
    r.cache_mb = 0.05;
    Data g = data(300, 2, 5.0, 16);
    write_case(root, "epsilon_svr_small_cache", g.k, column(regression_targets(g.x, 300, 2, rng)), parameter_row(r),
               "ok");
  }

  // Rejected inputs: each must fail with the same identifier and message.
  {
    Data d = data(20, 2, 1.0, 17);
    std::vector<double> y = class_labels(d.x, 20, 2, {1, -1}, rng);
    Params p;
    p.formulation = 0;

    Matrix wide = d.k;
    wide.rows = 10;
    wide.cols = 40;
    write_case(root, "reject_gram_not_square", wide, column(y), parameter_row(p), "Pelvandor:gramShape", single);

    Matrix infinite = d.k;
    infinite.values[3 * 20 + 5] = INFINITY;
    write_case(root, "reject_gram_inf", infinite, column(y), parameter_row(p), "Pelvandor:gramNotFinite", single);
    // Beyond a quarter of the largest float, yet a float.
    Matrix huge = d.k;
    huge.values[7 * 20 + 2] = 1e38;
    write_case(root, "reject_gram_range", huge, column(y), parameter_row(p), "Pelvandor:gramRange", single);

    Params bad_formulation = p;
    bad_formulation.formulation = 7;
    Matrix params = parameter_row(bad_formulation);
    params.values[7] = 7.25;
    write_case(root, "reject_formulation", d.k, column(y), params, "Pelvandor:formulation");

    Params bad_nu = p;
    bad_nu.formulation = 4;
    bad_nu.nu = 1.5;
    write_case(root, "reject_nu", d.k, column(y), parameter_row(bad_nu), "Pelvandor:nu");

    std::vector<double> y_inf = y;
    y_inf[4] = INFINITY;
    write_case(root, "reject_target_inf", d.k, column(y_inf), parameter_row(p), "Pelvandor:targetNotFinite");

    std::vector<double> unbalanced(20, 1.0);
    for (int i = 0; i < 3; ++i) unbalanced[i] = -1;
    Params infeasible = p;
    infeasible.formulation = 1;
    infeasible.nu = 0.9;
    write_case(root, "reject_nu_infeasible", d.k, column(unbalanced), parameter_row(infeasible),
               "Pelvandor:nuInfeasible");
  }
  if (argc == 3) write_feature_problems(argv[2]);
  if (failed) {
    std::fprintf(stderr, "pelvandor_make_problems: cannot write the problems under %s\n", root.c_str());
    return 1;
  }
  return 0;
}
