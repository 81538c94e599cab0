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
//   pelvandor_make_problems <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelvandor_make_problems <folder>\n");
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
  if (failed) {
    std::fprintf(stderr, "pelvandor_make_problems: cannot write the problems under %s\n", root.c_str());
    return 1;
  }
  return 0;
}
