// pelvandor-demo-full: the whole Fashion-MNIST training set (60,000 images,
// 10 classes) trained in this process through the built-in host, from an RBF
// Gram matrix that the BLAS writes block by block straight into the host's
// own array; then the 10,000 test images predicted from their kernel against
// the support vectors alone, by the front end's prediction rules.
//
//   pelvandor-demo-full [--data DIR] [--train N] [--test M] [--gamma G] [--C C]
//                       [--cache MB] [--log FILE] [--validate] [--double]
//
// --train and --test take the first images of each class, as evenly as the
// count allows; --gamma 0 takes 1 / (784 x pixel variance); --log sends the
// module's own output lines there instead of to standard output;
// --validate holds out the next training images of each class instead of
// test images, to choose parameters without looking at the test set;
// --double hands the Gram matrix over in double precision (twice the
// memory). The last line is the held-out accuracy. Exit status 0; 1 when
// the run cannot be done (not enough memory, training failed); 2 for a
// wrong command line.
//
// The default gamma, 0.04 for pixels in [0, 1], is where the accuracy on
// held-out training images (--validate) was best or level with the best at
// 20,000 and 40,000 training images; the variance rule of the small demo
// gives about 0.01, which was lower by about 0.4 points at 10,000 and at
// 20,000. The 1024 MB cache trained the whole set as fast as 2048 MB and
// leaves more of the memory beside the 14.4 GB Gram matrix.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "blas_gram.h"
#include "builtin_host.h"
#include "command_line.h"
#include "common/system_memory.h"
#include "common/threads.h"
#include "fashion.h"
#include "idx.h"
#include "label_rows.h"
#include "process_figures.h"
#include "predict.h"

namespace {

const char usage[] =
    "Usage: pelvandor-demo-full [--data DIR] [--train N] [--test M] [--gamma G] [--C C]\n"
    "                           [--cache MB] [--log FILE] [--validate] [--double]\n";

using demo::UsageError;
// The run cannot be done here: a clear message, exit status 1.
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string data = "/usr/share/datasets/fashion-mnist";
  std::size_t train = 60000;
  std::size_t test = 10000;
  double gamma = 0.04;  // for pixels in [0, 1]; 0: 1 / (pixels x pixel variance)
  double C = 10;
  double cache_mb = 1024;
  std::string log;
  bool validate = false;     // held-out images from the training file
  bool double_gram = false;  // the Gram matrix in double precision
};

constexpr double gigabyte = 1e9;
constexpr double mebibyte = 1048576.0;

Options parse(int argc, char** argv) {
  using demo::count;
  using demo::number;
  Options o;
  for (demo::Arguments args(argc, argv, 1); args.next();) {
    const std::string& arg = args.arg();
    if (arg == "--data") o.data = args.value();
    else if (arg == "--train") o.train = count(args.value(), arg, "images");
    else if (arg == "--test") o.test = count(args.value(), arg, "images");
    else if (arg == "--gamma") o.gamma = number(args.value(), arg);
    else if (arg == "--C") o.C = number(args.value(), arg);
    else if (arg == "--cache") o.cache_mb = number(args.value(), arg);
    else if (arg == "--log") o.log = args.value();
    else if (arg == "--validate") o.validate = true;
    else if (arg == "--double") o.double_gram = true;
    else throw UsageError("unexpected argument " + arg);
  }
  if (o.gamma < 0) throw UsageError("--gamma must not be negative");
  if (!(o.C > 0)) throw UsageError("--C must be positive");
  if (o.cache_mb < 0) throw UsageError("--cache must not be negative");
  return o;
}

using demo::seconds_since;
using demo::status_bytes;

// Images as raw 0-255 pixel values: whole numbers, so the BLAS sums every
// dot product exactly.
struct Set {
  std::size_t count = 0, dims = 0;
  std::vector<float> pixels;   // count x dims, image after image
  std::vector<double> labels;  // count
};

struct File {
  std::string name;
  demo::Images images;
  std::vector<std::uint8_t> labels;
};

File read_file(const std::string& data, const std::string& which) {
  File f{data + "/" + which + "-images-idx3-ubyte.gz", {}, {}};
  f.images = demo::read_idx_images(f.name);
  f.labels = demo::read_idx_labels(data + "/" + which + "-labels-idx1-ubyte.gz");
  if (f.labels.size() != f.images.count) throw RunError(f.name + " and its labels disagree in number");
  return f;
}

// The first `total` images of the ten classes, as many of each as the total
// allows (demo::balanced_positions).
std::vector<std::size_t> first_images(const File& f, std::size_t total) {
  static const std::vector<int> classes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  return demo::balanced_positions(f.labels, classes, total, f.name);
}

Set gather(const File& f, const std::vector<std::size_t>& positions) {
  const std::size_t dims = f.images.pixels;
  Set s;
  s.count = positions.size();
  s.dims = dims;
  s.pixels.resize(s.count * dims);
  s.labels.resize(s.count);
  for (std::size_t k = 0; k < s.count; ++k) {
    const std::size_t n = positions[k];
    for (std::size_t p = 0; p < dims; ++p) s.pixels[k * dims + p] = f.images.values[n * dims + p];
    s.labels[k] = f.labels[n];
  }
  return s;
}

// 1 / (pixels x variance of the training pixels scaled to [0, 1]).
double variance_gamma(const Set& s) {
  double sum = 0, sum2 = 0;
  for (float v : s.pixels) {
    const double x = v / 255.0;
    sum += x;
    sum2 += x * x;
  }
  const double n = static_cast<double>(s.pixels.size());
  return 1 / (static_cast<double>(s.dims) * (sum2 / n - (sum / n) * (sum / n)));
}

struct Destroy {
  void operator()(mxArray* a) const { builtin_host::destroy(a); }
};
using HostMatrix = std::unique_ptr<mxArray, Destroy>;

HostMatrix host_matrix(std::size_t rows, std::size_t cols, const double* values) {
  HostMatrix m(builtin_host::create(rows, cols, values));
  if (!m) throw RunError("not enough memory for a " + std::to_string(rows) + " x " + std::to_string(cols) + " matrix");
  return m;
}

// The module's own output lines go to `path` while it trains (it writes
// them to standard output); the descriptor comes back when this ends.
class OutputTo {
 public:
  explicit OutputTo(const std::string& path) {
    if (path.empty()) return;
    std::fflush(stdout);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw RunError("cannot write " + path);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0 || dup2(fileno(f), STDOUT_FILENO) < 0) {
      std::fclose(f);
      throw RunError("cannot send the module's output to " + path);
    }
    std::fclose(f);
  }
  ~OutputTo() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  OutputTo(const OutputTo&) = delete;
  OutputTo& operator=(const OutputTo&) = delete;

 private:
  int saved_ = -1;
};

extern "C" void on_interrupt(int) {
  builtin_host::request_interrupt(1);
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program
}

struct Model {
  HostMatrix outputs[5];  // coef, sv, rho, nsv, labels
  frontend::MatrixView view(int k) const {
    const mxArray* a = outputs[k].get();
    return {builtin_host::values(a), builtin_host::rows(a), builtin_host::cols(a)};
  }
};

// One call of the entry, as in the front end: K, y, params in; a Ctrl-C
// raises the host's interrupt flag.
Model train(const mxArray* K, const mxArray* y, const mxArray* params, const std::string& log) {
  const mxArray* prhs[3] = {K, y, params};
  mxArray* plhs[5] = {};
  builtin_host::request_interrupt(0);
  auto previous = std::signal(SIGINT, on_interrupt);
  if (previous == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  builtin_host::CallResult call;
  {
    OutputTo redirect(log);
    call = builtin_host::call_entry(5, plhs, 3, prhs);
  }
  std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  builtin_host::request_interrupt(0);
  Model m;
  for (int k = 0; k < 5; ++k) m.outputs[k].reset(plhs[k]);
  if (call.failed) throw RunError("training failed: " + call.identifier + ": " + call.message);
  return m;
}

// Predicted labels of the test images, by the front end's prediction rules
// on a model whose support vector s is column s. The kernel against the
// support vectors alone is computed a chunk of test images at a time with
// the support vectors as rows, so each image's kernel values are one
// contiguous column: a one-image view for predict, and the images of a
// chunk go to all CPUs.
std::vector<double> predict(const Model& model, const Set& train_set, const Set& test_set, double raw_gamma) {
  const frontend::MatrixView sv = model.view(1);
  const std::size_t n = sv.size(), dims = train_set.dims;
  std::vector<float> sv_pixels(n * dims);
  std::vector<double> columns(n);
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t at = static_cast<std::size_t>(sv.data[s]);
    if (!(sv.data[s] >= 0) || at >= train_set.count) throw RunError("the model names a sample it was not given");
    std::memcpy(&sv_pixels[s * dims], &train_set.pixels[at * dims], dims * sizeof(float));
    columns[s] = static_cast<double>(s);
  }
  const frontend::ModelView view{model.view(0), {columns.data(), 1, n}, model.view(2), model.view(3), model.view(4)};
  const std::size_t chunk =
      std::max<std::size_t>(1, std::min(test_set.count, (std::size_t{1} << 25) / std::max<std::size_t>(n, 1)));
  std::vector<double> kernel(chunk * n), labels(test_set.count);
  const std::size_t threads = static_cast<std::size_t>(pelvandor::available_cpus());
  for (std::size_t first = 0; first < test_set.count; first += chunk) {
    const std::size_t m = std::min(chunk, test_set.count - first);
    blas_gram::rbf_kernel(sv_pixels.data(), n, &test_set.pixels[first * dims], m, dims, raw_gamma, kernel.data());
    demo::label_rows(view, kernel.data(), n, m, threads, &labels[first]);
  }
  return labels;
}

int run(const Options& o) {
  const std::size_t l = o.train;
  const double gram_bytes =
      static_cast<double>(l) * static_cast<double>(l) * static_cast<double>(o.double_gram ? sizeof(double) : sizeof(float));
  // Besides the Gram matrix: the images, the BLAS's blocks and the trainer's
  // few hundred bytes a sample. The cache comes on top, but the module
  // lowers its budget to what it can get.
  const double rest_bytes = 0.5 * gigabyte + 1000.0 * static_cast<double>(l);
  const std::uint64_t available = pelvandor::available_memory();
  if (available != pelvandor::memory_unknown && gram_bytes + rest_bytes > static_cast<double>(available)) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "training %zu images needs at least %.1f GB of memory (the %.1f GB Gram matrix and %.1f GB "
                  "for the rest), but only %.1f GB is available (MemAvailable, and the control group's limit); "
                  "free some memory, or train fewer images (--train N)",
                  l, (gram_bytes + rest_bytes) / gigabyte, gram_bytes / gigabyte, rest_bytes / gigabyte,
                  static_cast<double>(available) / gigabyte);
    throw RunError(text);
  }
  const bool cache_fits = available == pelvandor::memory_unknown ||
                          gram_bytes + rest_bytes + o.cache_mb * mebibyte <= static_cast<double>(available);

  std::printf("Fashion-MNIST from %s\n", o.data.c_str());
  auto t = std::chrono::steady_clock::now();
  Set train_set, test_set;
  {
    const File train_file = read_file(o.data, "train");
    const std::vector<std::size_t> train_positions = first_images(train_file, l);
    train_set = gather(train_file, train_positions);
    if (o.validate) {
      // The next images of each class in the training file: a held-out set
      // for choosing parameters that leaves the test images unseen.
      const std::vector<std::size_t> all = first_images(train_file, l + o.test);
      std::vector<std::size_t> rest;
      std::set_difference(all.begin(), all.end(), train_positions.begin(), train_positions.end(),
                          std::back_inserter(rest));
      test_set = gather(train_file, rest);
    } else {
      const File test_file = read_file(o.data, "t10k");
      test_set = gather(test_file, first_images(test_file, o.test));
    }
  }
  std::printf("  %zu training images, %zu held-out %s images, %zu pixels each (read in %.1f s)\n", l, o.test,
              o.validate ? "training" : "test", train_set.dims, seconds_since(t));
  std::printf("  10 classes:");
  for (int c = 0; c < 10; ++c) std::printf("%s %d %s", c ? "," : "", c, demo::fashion_class_name(c));
  std::printf("\n");
  const double gamma = o.gamma > 0 ? o.gamma : variance_gamma(train_set);
  const double raw_gamma = gamma / (255.0 * 255.0);  // the same kernel on raw 0-255 pixel values
  std::printf("  c_svc, RBF kernel exp(-gamma |a - b|^2) on pixels in [0, 1], gamma = %g, C = %g,\n"
              "  tolerance 0.001, shrinking on, cache %g MB\n",
              gamma, o.C, o.cache_mb);
  std::printf("  %d CPUs: matrix products on %d BLAS threads, training on all of them\n",
              pelvandor::available_cpus(), blas_gram::blas_threads());
  if (!cache_fits)
    std::printf("  (%.1f GB available: the module lowers the cache to what fits)\n",
                static_cast<double>(available) / gigabyte);
  std::fflush(stdout);

  // The Gram matrix is filled in place: the host's array is its only copy.
  t = std::chrono::steady_clock::now();
  HostMatrix K(o.double_gram ? builtin_host::create(l, l, nullptr) : builtin_host::create_single(l, l, nullptr));
  if (!K) throw RunError("not enough memory for the " + std::to_string(l) + " x " + std::to_string(l) + " Gram matrix");
  const double allocation_seconds = seconds_since(t);
  if (o.double_gram)
    blas_gram::rbf_gram(train_set.pixels.data(), l, train_set.dims, raw_gamma, builtin_host::double_values(K.get()));
  else
    blas_gram::rbf_gram(train_set.pixels.data(), l, train_set.dims, raw_gamma, builtin_host::single_values(K.get()));
  const double gram_seconds = seconds_since(t);
  std::printf("Gram matrix: %zu x %zu %s precision (%.1f GB) in %.1f s (%.1f s allocating, %.1f s computing)\n", l, l,
              o.double_gram ? "double" : "single", gram_bytes / gigabyte, gram_seconds, allocation_seconds,
              gram_seconds - allocation_seconds);
  std::fflush(stdout);

  const double params[11] = {0, 0, gamma, 0, o.C, o.cache_mb, 0.001, 0, 0.5, 0.1, 1};
  const HostMatrix y = host_matrix(l, 1, train_set.labels.data());
  const HostMatrix p = host_matrix(1, 11, params);
  t = std::chrono::steady_clock::now();
  const Model model = train(K.get(), y.get(), p.get(), o.log);
  const double train_seconds = seconds_since(t);
  K.reset();  // the Gram matrix is not needed to predict
  const std::size_t n = model.view(1).size();
  std::printf("training: %.1f s, %zu support vectors%s%s%s\n", train_seconds, n,
              o.log.empty() ? "" : " (module output in ", o.log.c_str(), o.log.empty() ? "" : ")");
  std::fflush(stdout);

  t = std::chrono::steady_clock::now();
  const std::vector<double> predicted = predict(model, train_set, test_set, raw_gamma);
  std::printf("prediction: %zu held-out images against %zu support vectors in %.1f s\n", o.test, n,
              seconds_since(t));

  std::size_t right = 0, per_total[10] = {0}, per_right[10] = {0};
  for (std::size_t i = 0; i < o.test; ++i) {
    const bool ok = predicted[i] == test_set.labels[i];
    const int c = static_cast<int>(test_set.labels[i]);
    right += ok;
    ++per_total[c];
    per_right[c] += ok;
  }
  for (int c = 0; c < 10; ++c)
    if (per_total[c])
      std::printf("    %-12s %5.1f%% of %zu\n", demo::fashion_class_name(c), 100.0 * per_right[c] / per_total[c],
                  per_total[c]);
  const double peak = status_bytes("VmHWM:");
  if (peak >= 0) std::printf("peak memory (VmHWM): %.1f GB\n", peak / gigabyte);
  std::printf("held-out accuracy: %.2f%% (%zu of %zu)\n", 100.0 * right / o.test, right, o.test);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "pelvandor-demo-full: %s\n%s", e.what(), usage);
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "pelvandor-demo-full: %s\n", e.what());
    return 1;
  }
}
