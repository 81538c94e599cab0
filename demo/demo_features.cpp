// pelvandor-demo-features: the whole Fashion-MNIST training set (60,000
// images, 10 classes) trained from the images' pixels, the RBF kernel
// computed on demand from the feature rows (no Gram matrix anywhere), with
// the C and gamma of pelvandor-demo-full; then the 10,000 test images
// predicted from their kernel values against the support vectors, computed
// by the same formulas, and the front end's prediction rules.
//
//   pelvandor-demo-features [--data DIR] [--train N] [--test M] [--gamma G] [--C C]
//                           [--cache MB] [--log FILE]
//
// The pixels are handed over as single-precision raw 0-255 values and gamma
// is scaled to match (the kernel of pixels in [0, 1] with gamma G). --log
// sends the module's own lines there (by default they are not printed).
// The last line is the held-out accuracy. Exit status 0; 1 when the run
// cannot be done; 2 for a wrong command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/profile.h"
#include "common/threads.h"
#include "common/worker_pool.h"
#include "fashion.h"
#include "gateway/export_model.h"
#include "gateway/fit_call.h"
#include "idx.h"
#include "process_figures.h"
#include "kernel/feature_rows.h"
#include "kernel/kernel_matrix.h"
#include "label_rows.h"
#include "predict.h"

namespace {

const char usage[] =
    "Usage: pelvandor-demo-features [--data DIR] [--train N] [--test M] [--gamma G] [--C C]\n"
    "                               [--cache MB] [--log FILE]\n";

using demo::UsageError;
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr double gigabyte = 1e9;

struct Options {
  std::string data = "/usr/share/datasets/fashion-mnist";
  std::size_t train = 60000, test = 10000;
  double gamma = 0.04, C = 10, cache_mb = 1024;
  std::string log;
};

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
    else throw UsageError("unexpected argument " + arg);
  }
  if (!(o.gamma > 0)) throw UsageError("--gamma must be positive");
  if (!(o.C > 0)) throw UsageError("--C must be positive");
  if (o.cache_mb < 0) throw UsageError("--cache must not be negative");
  return o;
}

using demo::seconds_since;
using demo::status_bytes;

// Images as feature rows: count x 784 raw pixel values, column-major (one
// column a pixel), as a host would hand them over.
struct Set {
  std::size_t count = 0, dims = 0;
  std::vector<float> features;  // column-major count x dims
  std::vector<double> labels;
};

Set read_set(const std::string& data, const std::string& which, std::size_t total) {
  const std::string name = data + "/" + which + "-images-idx3-ubyte.gz";
  const demo::Images images = demo::read_idx_images(name);
  const std::vector<std::uint8_t> labels = demo::read_idx_labels(data + "/" + which + "-labels-idx1-ubyte.gz");
  if (labels.size() != images.count) throw RunError(name + " and its labels disagree in number");
  static const std::vector<int> classes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<std::size_t> positions = demo::balanced_positions(labels, classes, total, name);
  Set s;
  s.count = positions.size();
  s.dims = images.pixels;
  s.features.resize(s.count * s.dims);
  s.labels.resize(s.count);
  for (std::size_t k = 0; k < s.count; ++k) {
    for (std::size_t p = 0; p < s.dims; ++p)
      s.features[p * s.count + k] = static_cast<float>(images.values[positions[k] * s.dims + p]);
    s.labels[k] = labels[positions[k]];
  }
  return s;
}

pelvandor::FeatureMatrix matrix_of(const std::vector<float>& values, std::size_t rows, std::size_t cols) {
  pelvandor::FeatureMatrix m{};
  m.values = values.data();
  m.leading = rows;
  m.rows = static_cast<std::int32_t>(rows);
  m.cols = static_cast<std::int32_t>(cols);
  m.storage = pelvandor::features_single;
  m.fits_float = 1;
  m.fits_byte = 1;  // raw pixel values
  return m;
}

struct LogFile {
  std::FILE* file = nullptr;
  static void write(void* state, const char* text, std::size_t size, bool) {
    if (static_cast<LogFile*>(state)->file) std::fwrite(text, 1, size, static_cast<LogFile*>(state)->file);
  }
  ~LogFile() {
    if (file) std::fclose(file);
  }
};

int run(const Options& o) {
  std::printf("Fashion-MNIST from %s\n", o.data.c_str());
  auto t = std::chrono::steady_clock::now();
  const Set train_set = read_set(o.data, "train", o.train);
  const Set test_set = read_set(o.data, "t10k", o.test);
  const std::size_t l = train_set.count, dims = train_set.dims;
  std::printf("  %zu training images, %zu test images, %zu pixels each, single precision (read in %.1f s)\n", l,
              test_set.count, dims, seconds_since(t));
  const double raw_gamma = o.gamma / (255.0 * 255.0);
  std::printf("  c_svc, RBF kernel on the pixels computed on demand (no Gram matrix), gamma = %g for pixels in\n"
              "  [0, 1], C = %g, tolerance 0.001, shrinking on, cache %g MB, %d CPUs\n",
              o.gamma, o.C, o.cache_mb, pelvandor::available_cpus());
  std::fflush(stdout);

  using pelvandor::FeatureHostMatrix;
  using pelvandor::HostMatrix;
  const double options[pelvandor::fit_option_count] = {0, 2, 3, raw_gamma, 0, o.C, 0.5, 0.1, o.cache_mb, 0.001, 1, 0};
  FeatureHostMatrix inputs[pelvandor::fit_input_count];
  inputs[0].matrix = HostMatrix{train_set.features.data(), l, dims, false, true, false, false};
  inputs[1].matrix = HostMatrix{train_set.labels.data(), l, 1, true, false, false, false};
  inputs[2].matrix = HostMatrix{options, 1, pelvandor::fit_option_count, true, false, false, false};
  inputs[3].matrix = HostMatrix{nullptr, 0, 0, true, false, false, false};
  LogFile log;
  if (!o.log.empty() && !(log.file = std::fopen(o.log.c_str(), "w"))) throw RunError("cannot write " + o.log);
  const pelvandor::LogSink sink{LogFile::write, &log};
  pelvandor::SolverOptions solver;
  solver.workers = pelvandor::available_cpus();
  solver.sink = &sink;
  pelvandor::ProfileCounters counters;
  solver.profile = &counters;
  pelvandor::FitCallState state;
  t = std::chrono::steady_clock::now();
  pelvandor::prepare_fit_model(state, inputs, solver);
  const double train_seconds = seconds_since(t);
  const pelvandor::TrainedModel& model = *state.model;
  const std::size_t n = static_cast<std::size_t>(model.sv_count);
  std::printf("training: %.1f s, %zu support vectors; %.3g solver passes, %.3g kernel values computed "
              "(%.3g column misses, %.3g hits)\n",
              train_seconds, n, static_cast<double>(counters.passes), static_cast<double>(counters.computed_entries),
              static_cast<double>(counters.cache_misses), static_cast<double>(counters.cache_hits));
#if defined(PELVANDOR_PROFILE)
  // A profiled build of the core: the phases' shares of the threads' time.
  static const char* const phase_names[pelvandor::phase_count] = {
      "other", "pair choice", "gradient update", "columns", "bound gradient", "shrinking", "rebuild", "input"};
  double total_ns = 0;
  for (int k = 0; k < pelvandor::phase_count; ++k) total_ns += static_cast<double>(counters.phase_ns[k]);
  for (int k = 0; k < pelvandor::phase_count; ++k)
    std::printf("  %-16s %5.1f%%\n", phase_names[k], 100 * static_cast<double>(counters.phase_ns[k]) / total_ns);
#endif
  std::fflush(stdout);

  // The model's five outputs, and the support vectors' rows.
  t = std::chrono::steady_clock::now();
  const pelvandor::ModelOutputs exported = pelvandor::model_output_arrays(model, "model");
  const pelvandor::OutputShape* shapes = exported.shapes;
  const pelvandor::Array<double>* out = exported.outputs;
  std::vector<float> sv_features(n * dims);
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t p = 0; p < dims; ++p)
      sv_features[p * n + s] = train_set.features[p * l + static_cast<std::size_t>(model.support_vectors[s])];
  std::vector<double> columns(n);
  for (std::size_t s = 0; s < n; ++s) columns[s] = static_cast<double>(s);
  const frontend::ModelView view{{out[0].data(), shapes[0].rows, shapes[0].cols},
                                 {columns.data(), 1, n},
                                 {out[2].data(), shapes[2].rows, shapes[2].cols},
                                 {out[3].data(), shapes[3].rows, shapes[3].cols},
                                 {out[4].data(), shapes[4].rows, shapes[4].cols}};
  // Chunks of test images: the kernel of a chunk, support vectors as rows,
  // holds each image's values as one contiguous column.
  const std::size_t m_all = test_set.count;
  const std::size_t chunk = std::max<std::size_t>(1, std::min(m_all, (std::size_t{1} << 25) / std::max<std::size_t>(n, 1)));
  std::vector<double> kernel(chunk * n), predicted(m_all);
  std::vector<float> test_chunk(chunk * dims);
  const pelvandor::FeatureMatrix svs = matrix_of(sv_features, n, dims);
  const pelvandor::KernelFormula formula{pelvandor::rbf, 3, raw_gamma, 0};
  pelvandor::WorkerPool pool(pelvandor::available_cpus());
  const std::size_t threads = static_cast<std::size_t>(pelvandor::available_cpus());
  for (std::size_t first = 0; first < m_all; first += chunk) {
    const std::size_t m = std::min(chunk, m_all - first);
    for (std::size_t p = 0; p < dims; ++p)
      for (std::size_t x = 0; x < m; ++x) test_chunk[p * m + x] = test_set.features[p * m_all + first + x];
    const pelvandor::FeatureMatrix tests = matrix_of(test_chunk, m, dims);
    pelvandor::kernel_matrix(svs, tests, formula, kernel.data(), pool);
    demo::label_rows(view, kernel.data(), n, m, threads, &predicted[first]);
  }
  std::printf("prediction: %zu test images against %zu support vectors in %.1f s\n", m_all, n, seconds_since(t));

  std::size_t right = 0;
  for (std::size_t i = 0; i < m_all; ++i) right += predicted[i] == test_set.labels[i];
  const double peak = status_bytes("VmHWM:");
  if (peak >= 0) std::printf("peak memory (VmHWM): %.2f GB\n", peak / gigabyte);
  std::printf("held-out accuracy: %.2f%% (%zu of %zu)\n", 100.0 * right / m_all, right, m_all);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "pelvandor-demo-features: %s\n%s", e.what(), usage);
    return 2;
  } catch (const pelvandor::Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "pelvandor-demo-features: %s: %s\n", e.identifier(), e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "pelvandor-demo-features: %s\n", e.what());
    return 1;
  }
}
