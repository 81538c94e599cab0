// The Fashion-MNIST half of the demo: a class-balanced subset written as
// MAT-files for pelvandor-train and pelvandor-predict, and the score of the
// predictions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct FashionOptions {
  std::string data = "/usr/share/datasets/fashion-mnist";
  std::vector<int> classes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::size_t train = 3000;
  std::size_t test = 1500;
  double gamma = 0;  // 0: 1 / (pixels * variance of the training pixels)
  double C = 10;
  double cache_mb = 200;
  bool features = false;  // write the pixels (X, Xtest) and fashion-options.mat instead of kernel matrices
};

// Images and labels of a class-balanced subset: the first images of each
// chosen class, in file order, `total` in all, split as evenly as the
// classes allow; pixels scaled to [0, 1].
struct Subset {
  std::vector<double> pixels;  // image after image
  std::vector<double> labels;
  std::size_t dims = 0;
};
Subset balanced_subset(const std::string& images_file, const std::string& labels_file,
                       const std::vector<int>& classes, std::size_t total);

// The demo's RBF gamma: 1 / (pixels * variance of the subset's pixels).
double pixel_gamma(const Subset& s);

// The name of class 0-9 ("T-shirt/top", ...).
const char* fashion_class_name(int label);

// Positions of the first images of each chosen class, in file order,
// `total` in all, split as evenly as the classes allow. Throws
// std::runtime_error when there are too few (`file` names them).
std::vector<std::size_t> balanced_positions(const std::vector<std::uint8_t>& labels,
                                            const std::vector<int>& classes, std::size_t total,
                                            const std::string& file);

// Writes DIR/fashion-train.mat (K, y, params) and DIR/fashion-test.mat
// (Ktest, ytest); with `features`, DIR/fashion-train.mat (X, y: one image a
// row), DIR/fashion-test.mat (Xtest, ytest) and DIR/fashion-options.mat
// (gamma, C).
void write_fashion_problem(const FashionOptions& options, const std::string& dir);

// Prints the accuracy of `labels` in PRED.mat against `ytest` in TEST.mat.
void score_fashion(const std::string& predictions, const std::string& test);

}  // namespace demo
