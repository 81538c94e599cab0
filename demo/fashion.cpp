/*
 * Turns Fashion-MNIST files into a classification problem on disk and later scores the predictions
 * made for it. Training and held-out images are picked by the same class quotas, scaled to [0, 1],
 * and written either as raw pixels or as precomputed RBF kernel matrices. Gamma comes from the
 * options or from the training pixels alone, and that one value serves both kernels. Scoring needs
 * the `ytest` written here and a `labels` variable in the same order. The subset and gamma helpers
 * also feed the grid search.
 */
#include "fashion.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "gram.h"
#include "idx.h"
#include "mat_io.h"

namespace demo {

namespace {

const char* const class_names[10] = {"T-shirt/top", "Trouser", "Pullover", "Dress", "Coat",
                                     "Sandal",      "Shirt",   "Sneaker",  "Bag",   "Ankle boot"};

// The steady clock does not jump when the system time is changed, so the difference cannot be
// negative.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

Subset balanced_subset(const std::string& images_file, const std::string& labels_file,
                       const std::vector<int>& classes, std::size_t total) {
  const Images im = read_idx_images(images_file);
  const std::vector<std::uint8_t> lab = read_idx_labels(labels_file);
  // The positions chosen below come from the labels but index the images, so unequal counts could
  // read past the end of the pixels.
  if (lab.size() != im.count) throw std::runtime_error(images_file + " and " + labels_file + " disagree");
  Subset s;
  s.dims = im.pixels;
  for (std::size_t n : balanced_positions(lab, classes, total, images_file)) {
    s.labels.push_back(lab[n]);
    // Image n starts at n * im.pixels. Dividing by 255.0 rather than 255 keeps the fraction: a
    // byte of 51 becomes 0.2.
    for (std::size_t p = 0; p < im.pixels; ++p) s.pixels.push_back(im.values[n * im.pixels + p] / 255.0);
  }
  return s;
}

// The variance is taken over all pixels of all images together, as the mean of the squares minus
// the square of the mean. One image with the two pixels 0 and 1 has mean 0.5 and variance 0.5 -
// 0.25 = 0.25, so gamma = 1 / (2 * 0.25) = 2.
double pixel_gamma(const Subset& s) {
  double sum = 0, sum2 = 0;
  for (double v : s.pixels) {
    sum += v;
    sum2 += v * v;
  }
  const double n = static_cast<double>(s.pixels.size());
  const double variance = sum2 / n - (sum / n) * (sum / n);
  return 1 / (static_cast<double>(s.dims) * variance);
}

const char* fashion_class_name(int label) { return label >= 0 && label < 10 ? class_names[label] : "?"; }

// A single pass over the labels takes an image while its class still has quota left, which keeps
// the positions in increasing order.
std::vector<std::size_t> balanced_positions(const std::vector<std::uint8_t>& labels,
                                            const std::vector<int>& classes, std::size_t total,
                                            const std::string& file) {
  if (classes.empty()) throw std::runtime_error("no classes chosen");
  for (int c : classes)
    if (c < 0 || c > 9) throw std::runtime_error("Fashion-MNIST classes are 0 to 9");
  // Indexed by class, not by place in the list; classes that were not chosen keep 0 and are
  // skipped below. The first total % size classes get one image more: 10 images of 3 classes give
  // 4, 3 and 3. A class listed twice still has one slot, so the total is not reached and the
  // function throws.
  std::vector<std::size_t> quota(10, 0);
  for (std::size_t c = 0; c < classes.size(); ++c)
    quota[static_cast<std::size_t>(classes[c])] = total / classes.size() + (c < total % classes.size() ? 1 : 0);
  std::vector<std::size_t> chosen;
  for (std::size_t n = 0; n < labels.size() && chosen.size() < total; ++n) {
    // The range test must come first, because a label of 10 or more would index past the quotas.
    if (labels[n] >= 10 || quota[labels[n]] == 0) continue;
    --quota[labels[n]];
    chosen.push_back(n);
  }
  if (chosen.size() < total) throw std::runtime_error(file + " has too few images of these classes");
  return chosen;
}

namespace {

// Images as the rows of an n x dims matrix `name`, their labels as `labels`.
void write_features(const std::string& file, const char* name, const char* labels, const Subset& s, std::size_t n) {
  // The subset stores image after image, while the matrix is written column by column, so this
  // transposes. With n = 3, pixel 2 of image 1 goes to index 2 * 3 + 1 = 7.
  std::vector<double> rows(n * s.dims);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t d = 0; d < s.dims; ++d) rows[d * n + i] = s.pixels[i * s.dims + d];
  frontend::MatWriter f(file);
  f.write(name, n, s.dims, rows.data());
  f.write(labels, n, 1, s.labels.data());
  f.close();
}

}  // namespace

void write_fashion_problem(const FashionOptions& o, const std::string& dir) {
  // balanced_positions makes the same checks, but here they run before any file is read.
  if (o.classes.empty()) throw std::runtime_error("no classes chosen");
  for (int c : o.classes)
    if (c < 0 || c > 9) throw std::runtime_error("Fashion-MNIST classes are 0 to 9");
  auto t = std::chrono::steady_clock::now();
  const Subset train = balanced_subset(o.data + "/train-images-idx3-ubyte.gz", o.data + "/train-labels-idx1-ubyte.gz",
                                       o.classes, o.train);
  const Subset test = balanced_subset(o.data + "/t10k-images-idx3-ubyte.gz", o.data + "/t10k-labels-idx1-ubyte.gz",
                                      o.classes, o.test);
  std::printf("  read %zu training and %zu held-out images of %zu classes (%zu pixels each) in %.1f s\n",
              o.train, o.test, o.classes.size(), train.dims, seconds_since(t));
  for (int c : o.classes) std::printf("    class %d: %s\n", c, class_names[c]);

  // Zero or a negative option selects the computed value. The held-out images must use the
  // training gamma too, or their kernel would not match the trained model.
  const double gamma = o.gamma > 0 ? o.gamma : pixel_gamma(train);
  std::printf("  RBF kernel exp(-gamma |a - b|^2), gamma = %.6g; c_svc with C = %g\n", gamma, o.C);
  if (o.features) {
    write_features(dir + "/fashion-train.mat", "X", "y", train, o.train);
    write_features(dir + "/fashion-test.mat", "Xtest", "ytest", test, o.test);
    // No `params` are written in this mode, so gamma and C travel in a file of their own.
    frontend::MatWriter f(dir + "/fashion-options.mat");
    f.write("gamma", 1, 1, &gamma);
    f.write("C", 1, 1, &o.C);
    f.close();
    std::printf("  wrote the pixels to %s/fashion-train.mat and %s/fashion-test.mat\n", dir.c_str(), dir.c_str());
    return;
  }

  // The clock restarts so that the kernel time leaves out reading the files.
  t = std::chrono::steady_clock::now();
  const std::vector<double> K = rbf_gram(train.pixels, o.train, train.dims, gamma);
  // Held-out images are the rows and training images the columns, in training order, so column j
  // belongs to row and column j of K.
  const std::vector<double> Ktest = rbf_kernel(test.pixels, o.test, train.pixels, o.train, train.dims, gamma);
  std::printf("  computed the %zu x %zu Gram matrix and the %zu x %zu test kernel in %.1f s\n", o.train, o.train,
              o.test, o.train, seconds_since(t));

  // The order is fixed: gamma is at index 2, C at 4 and the cache size at 5. grid_search fills the
  // same layout, so a change here must be made there too.
  const double params[11] = {0, 0, gamma, 0, o.C, o.cache_mb, 0.001, 0, 0.5, 0.1, 1};
  {
    frontend::MatWriter f(dir + "/fashion-train.mat");
    f.write("K", o.train, o.train, K.data());
    f.write("y", o.train, 1, train.labels.data());
    f.write("params", 1, 11, params);
    f.close();
  }
  {
    frontend::MatWriter f(dir + "/fashion-test.mat");
    f.write("Ktest", o.test, o.train, Ktest.data());
    f.write("ytest", o.test, 1, test.labels.data());
    f.close();
  }
  std::printf("  wrote %s/fashion-train.mat and %s/fashion-test.mat\n", dir.c_str(), dir.c_str());
}

void score_fashion(const std::string& predictions, const std::string& test) {
  const frontend::MatVariable got = frontend::MatReader(predictions).read_real("labels");
  const frontend::MatVariable want = frontend::MatReader(test).read_real("ytest");
  // The comparison below walks both arrays with one index, so their sizes must agree.
  if (got.values.size() != want.values.size())
    throw std::runtime_error("the predictions and the held-out labels differ in number");
  std::size_t right = 0, per_total[10] = {0}, per_right[10] = {0};
  for (std::size_t i = 0; i < want.values.size(); ++i) {
    const int c = static_cast<int>(want.values[i]);
    // Exact comparison of doubles works because class labels are small whole numbers, which a
    // double holds exactly.
    const bool ok = got.values[i] == want.values[i];
    right += ok;
    // A label outside 0 to 9 has no per-class counter, but it still counts in the overall
    // accuracy.
    if (c >= 0 && c < 10) {
      ++per_total[c];
      per_right[c] += ok;
    }
  }
  for (int c = 0; c < 10; ++c)
    if (per_total[c])
      std::printf("    %-12s %5.1f%% of %zu\n", class_names[c], 100.0 * per_right[c] / per_total[c], per_total[c]);
  std::printf("held-out accuracy: %.2f%% (%zu of %zu)\n", 100.0 * right / want.values.size(), right,
              want.values.size());
}

}  // namespace demo
