/*
 * Makes a three-class training set in the plane and, once a model exists for it, draws that
 * model's decisions. The writer puts the kernel matrix, labels, parameters, points and gamma into
 * one MAT file; the plotter reads that file and a model file, predicts a class for the centre of
 * each pixel, then paints regions, points and support vectors and prints the training accuracy.
 * Gamma is stored beside the points because the plotter must compute the same kernel as the writer
 * did. Points lie as x, y pairs in memory but as two columns in the file.
 */
#include "toy.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "canvas.h"
#include "gram.h"
#include "mat_io.h"
#include "predict.h"

namespace demo {

namespace {

constexpr double toy_gamma = 2.0;
constexpr double toy_C = 10.0;
constexpr int per_class = 60;

// The visible window of the plane and its scale.
constexpr double x_min = -1.6, x_max = 3.4, y_min = -1.2, y_max = 1.8;
// The window is 5.0 by 3.0 units, so the picture comes to 650 by 390 pixels.
constexpr double pixels_per_unit = 130;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double uniform() {  // in (0, 1)
    // Unsigned overflow wraps modulo 2^64, which is the modulus this linear congruential step
    // relies on.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 53 bits, as many as a double's significand holds, and scales by 2^53. The
    // added half keeps 0 out, so the logarithm in normal() stays finite.
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  // Box-Muller transform: each call uses up two uniform draws, the radius first. The separate
  // statement for r fixes that order and with it the sequence a seed gives.
  double normal() {
    const double r = std::sqrt(-2 * std::log(uniform()));
    return r * std::cos(6.283185307179586 * uniform());
  }

 private:
  std::uint64_t state_;
};

const Rgb region[3] = {{198, 219, 239}, {253, 208, 162}, {199, 233, 192}};
const Rgb point[3] = {{33, 113, 181}, {230, 85, 13}, {35, 139, 69}};

// Pixel rows count downwards from y_max while y grows upwards, hence the opposite subtraction in
// pixel_y. The origin (0, 0) lands on pixel (208, 234).
int pixel_x(double x) { return static_cast<int>(std::lround((x - x_min) * pixels_per_unit)); }
int pixel_y(double y) { return static_cast<int>(std::lround((y_max - y) * pixels_per_unit)); }

frontend::MatrixView view(const frontend::MatVariable& v) { return {v.values.data(), v.rows, v.cols}; }

}  // namespace

void write_toy_problem(const std::string& file) {
  Random r(20240611);
  std::vector<double> xy, y;
  const double pi = 3.141592653589793;
  for (int i = 0; i < per_class; ++i) {
    const double t1 = pi * r.uniform(), t2 = pi * r.uniform();
    // A braced list is evaluated from left to right, so the random draws keep one order; as plain
    // function arguments they could be drawn in either.
    xy.insert(xy.end(), {std::cos(t1) + 0.15 * r.normal(), std::sin(t1) + 0.15 * r.normal()});
    y.push_back(1);
    xy.insert(xy.end(), {1 - std::cos(t2) + 0.15 * r.normal(), 0.45 - std::sin(t2) + 0.15 * r.normal()});
    y.push_back(2);
    xy.insert(xy.end(), {2.55 + 0.3 * r.normal(), 1.05 + 0.3 * r.normal()});
    y.push_back(3);
  }
  const std::size_t l = y.size();
  // The matrix is symmetric, so it can be written below without regard to row or column order,
  // unlike X, which has to be rearranged first.
  const std::vector<double> K = rbf_gram(xy, l, 2, toy_gamma);
  std::vector<double> X(l * 2);  // l x 2, column-major
  for (std::size_t i = 0; i < l; ++i) {
    X[i] = xy[2 * i];
    X[i + l] = xy[2 * i + 1];
  }
  const double params[11] = {0, 0, toy_gamma, 0, toy_C, 10, 0.001, 0, 0.5, 0.1, 1};
  const double gamma = toy_gamma;
  frontend::MatWriter f(file);
  f.write("K", l, l, K.data());
  f.write("y", l, 1, y.data());
  f.write("params", 1, 11, params);
  f.write("X", l, 2, X.data());
  f.write("gamma", 1, 1, &gamma);
  f.close();
  std::printf("  wrote %s: %zu points of 3 classes, RBF gamma = %g, c_svc with C = %g\n", file.c_str(), l,
              toy_gamma, toy_C);
}

void plot_toy_model(const std::string& problem, const std::string& model_file, const std::string& png) {
  frontend::MatReader p(problem);
  const frontend::MatVariable X = p.read_real("X"), y = p.read_real("y"), g = p.read_real("gamma");
  frontend::MatReader m(model_file);
  const frontend::MatVariable coef = m.read_real("coef"), sv = m.read_real("sv"), rho = m.read_real("rho"),
                              nsv = m.read_real("nsv"), labels = m.read_real("labels");
  const std::size_t l = X.rows;
  // These sizes must hold before the loops below read X.values[i + l] and y.values[i].
  if (X.cols != 2 || y.values.size() != l || g.values.size() != 1)
    throw std::runtime_error(problem + " does not hold a two-dimensional problem");
  const frontend::ModelView model{view(coef), view(sv), view(rho), view(nsv), view(labels)};
  const double gamma = g.values[0];
  std::vector<double> points(l * 2);
  for (std::size_t i = 0; i < l; ++i) {
    points[2 * i] = X.values[i];
    points[2 * i + 1] = X.values[i + l];
  }
  // Maps a label to its position in the model's label list, so regions and points of one class get
  // matching colours. With labels 1, 2, 3, label 3 gives index 2; a fourth class would reuse the
  // first colour, and an unknown label gets colour 0.
  const auto class_of = [&](double label) {
    for (std::size_t c = 0; c < labels.values.size(); ++c)
      if (labels.values[c] == label) return static_cast<int>(c % 3);
    return 0;
  };

  // One row of pixels at a time: the kernel between its pixel centres and
  // the training points, then the front end's own prediction rules.
  const int width = static_cast<int>(std::lround((x_max - x_min) * pixels_per_unit));
  const int height = static_cast<int>(std::lround((y_max - y_min) * pixels_per_unit));
  std::vector<int> cls(static_cast<std::size_t>(width) * height);
  std::vector<double> centres(static_cast<std::size_t>(width) * 2);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      centres[2 * px] = x_min + (px + 0.5) / pixels_per_unit;
      centres[2 * px + 1] = y_max - (py + 0.5) / pixels_per_unit;
    }
    // One row needs a kernel of 650 x 180 values for the 180 points written above; the whole
    // picture at once would need 390 times as much.
    const std::vector<double> k = rbf_kernel(centres, width, points, l, 2, gamma, 1);
    const frontend::Prediction pred =
        frontend::predict(model, frontend::Formulation::c_svc, {k.data(), static_cast<std::size_t>(width), l});
    for (int px = 0; px < width; ++px) cls[static_cast<std::size_t>(py) * width + px] = class_of(pred.labels[px]);
  }

  Canvas canvas(width, height, {255, 255, 255});
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      const int c = cls[static_cast<std::size_t>(py) * width + px];
      // Comparing only with the right and lower neighbours marks one side of each border, which
      // keeps the line thin. The bounds tests come first so that the last column and row read
      // nothing outside cls.
      const bool edge = (px + 1 < width && cls[static_cast<std::size_t>(py) * width + px + 1] != c) ||
                        (py + 1 < height && cls[static_cast<std::size_t>(py + 1) * width + px] != c);
      canvas.set(px, py, edge ? Rgb{90, 90, 90} : region[c]);
    }
  for (std::size_t i = 0; i < l; ++i)
    canvas.disc(pixel_x(points[2 * i]), pixel_y(points[2 * i + 1]), 3.6, point[class_of(y.values[i])]);
  // Entries of sv serve as zero-based numbers of training points. Rings come after the discs and
  // have the larger radius, 6.5 against 3.6, so they surround the points.
  for (double s : sv.values) {
    const std::size_t i = static_cast<std::size_t>(s);
    if (i < l) canvas.ring(pixel_x(points[2 * i]), pixel_y(points[2 * i + 1]), 6.5, 1.6, {0, 0, 0});
  }
  canvas.write_png(png);

  // The training accuracy, by the same rules on the training Gram matrix.
  const frontend::MatVariable K = p.read_real("K");
  // Here the training points are themselves the test samples, so row i of K yields the prediction
  // compared with y.values[i].
  const frontend::Prediction train = frontend::predict(model, frontend::Formulation::c_svc, view(K));
  std::size_t right = 0;
  for (std::size_t i = 0; i < l; ++i) right += train.labels[i] == y.values[i];
  std::printf("  wrote %s (%d x %d): %zu support vectors circled, training accuracy %.1f%%\n", png.c_str(), width,
              height, sv.values.size(), 100.0 * right / l);
}

}  // namespace demo
