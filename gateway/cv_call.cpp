#include "gateway/cv_call.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "common/allocation.h"
#include "common/error.h"
#include "common/system_memory.h"
#include "common/worker_pool.h"
#include "gateway/decode.h"
#include "gateway/export_model.h"
#include "gateway/fit_call.h"
#include "gateway/kernel_call.h"
#include "gateway/memory_plan.h"
#include "gateway/validate_inputs.h"
#include "training/decide.h"

namespace pelvandor {

namespace {

bool is_real_full_double(const HostMatrix& m) { return m.is_double && !m.is_complex && !m.is_sparse; }

std::size_t elements(const HostMatrix& m) { return checked_product(m.rows, m.cols, "input element count"); }

// pelvandor_fit's checks of one option set, and the kernel this module
// computes itself, so that every cell is checked before any cell trains.
void check_cell_options(const double* o) {
  check_fit_options(o);
  if (o[fit_kernel] == matrix)
    fail("pelvandor_cv:kernel", "The cross-validation of a precomputed kernel runs in pelvandor_cv itself.");
}

// Rows of a feature matrix copied into storage of their own, in the kind of
// the source, in the order picked; `view` describes them as the host would.
struct OwnedRows {
  Array<double> doubles;
  Array<float> singles;
  Array<std::size_t> row_index;
  Array<std::size_t> column_starts;
  FeatureHostMatrix view;
};

OwnedRows gather_rows(const FeatureHostMatrix& in, const std::int32_t* pick, std::size_t count) {
  const HostMatrix& m = in.matrix;
  const std::size_t d = m.cols;
  OwnedRows out;
  out.view.matrix = m;
  out.view.matrix.rows = count;
  if (m.is_sparse) {
    // New row numbers of the picked rows; within a column the entries are
    // put in the order of the new rows.
    std::vector<std::int64_t> place(m.rows, -1);
    for (std::size_t r = 0; r < count; ++r) place[static_cast<std::size_t>(pick[r])] = static_cast<std::int64_t>(r);
    std::size_t kept = 0;
    for (std::size_t e = 0; e < in.sparse_starts[d]; ++e)
      if (place[in.sparse_rows[e]] >= 0) ++kept;
    out.doubles = Array<double>(kept, "fold rows");
    out.row_index = Array<std::size_t>(kept, "fold rows");
    out.column_starts = Array<std::size_t>(d + 1, "fold rows");
    const double* values = m.doubles();
    std::vector<std::pair<std::size_t, double>> column;
    std::size_t w = 0;
    out.column_starts[0] = 0;
    for (std::size_t c = 0; c < d; ++c) {
      column.clear();
      for (std::size_t e = in.sparse_starts[c]; e < in.sparse_starts[c + 1]; ++e) {
        const std::int64_t r = place[in.sparse_rows[e]];
        if (r >= 0) column.emplace_back(static_cast<std::size_t>(r), values[e]);
      }
      std::sort(column.begin(), column.end(),
                [](const std::pair<std::size_t, double>& a, const std::pair<std::size_t, double>& b) {
                  return a.first < b.first;
                });
      for (const auto& entry : column) {
        out.row_index[w] = entry.first;
        out.doubles[w++] = entry.second;
      }
      out.column_starts[c + 1] = w;
    }
    out.view.matrix.data = out.doubles.data();
    out.view.sparse_rows = out.row_index.data();
    out.view.sparse_starts = out.column_starts.data();
    return out;
  }
  const std::size_t n = checked_product(count, d, "fold rows");
  if (m.is_single) {
    out.singles = Array<float>(n, "fold rows");
    const float* v = static_cast<const float*>(m.data);
    for (std::size_t c = 0; c < d; ++c)
      for (std::size_t r = 0; r < count; ++r) out.singles[c * count + r] = v[c * m.rows + static_cast<std::size_t>(pick[r])];
    out.view.matrix.data = out.singles.data();
  } else {
    out.doubles = Array<double>(n, "fold rows");
    const double* v = m.doubles();
    for (std::size_t c = 0; c < d; ++c)
      for (std::size_t r = 0; r < count; ++r) out.doubles[c * count + r] = v[c * m.rows + static_cast<std::size_t>(pick[r])];
    out.view.matrix.data = out.doubles.data();
  }
  return out;
}

HostMatrix double_matrix(const double* data, std::size_t rows, std::size_t cols) {
  return HostMatrix{data, rows, cols, true, false, false, false};
}

FeatureHostMatrix host_view(const HostMatrix& m) {
  FeatureHostMatrix f;
  f.matrix = m;
  return f;
}

// A fold: the numbers of its training rows and of its test rows. Each task
// copies the rows it needs while it runs, so that only the tasks running
// hold copies (leave-one-out has as many folds as samples).
struct Fold {
  std::vector<std::int32_t> train;
  std::vector<std::int32_t> test;
};

// The stop every task's training polls: set on the calling thread when the
// host reports an interrupt. One cross-validation runs at a time in a
// process (the host's calls come one after another).
std::atomic<bool> stop_requested{false};
bool stop_pending() { return stop_requested.load(std::memory_order_relaxed); }

void print_nowhere(void*, const char*, std::size_t, bool) {}
const LogSink nowhere{print_nowhere, nullptr};

struct StopReset {
  StopReset() { stop_requested.store(false); }
  ~StopReset() { stop_requested.store(false); }
};

// Bytes the copy of `count` rows takes: full rows d values of the source's
// kind, sparse rows their entries with their row numbers.
double copy_bytes(const HostMatrix& m, double count, double entries) {
  if (m.is_sparse) return entries * (sizeof(double) + sizeof(std::size_t)) + (m.cols + 1.0) * sizeof(std::size_t);
  return count * static_cast<double>(m.cols) * (m.is_single ? sizeof(float) : sizeof(double));
}

}  // namespace

void validate_cv_counts(int outputs_requested, int inputs_given) {
  if (inputs_given != cv_input_count)
    fail("pelvandor_cv:nargin", "pelvandor_cv_mex takes 5 inputs (data, targets, options, weights, folds); %d given.",
         inputs_given);
  if (outputs_requested > 1)
    fail("pelvandor_cv:nargout", "pelvandor_cv_mex returns 1 output; %d requested.", outputs_requested);
}

void cross_validate(const FeatureHostMatrix inputs[cv_input_count], double* predicted, const CvOptions& options) {
  const FeatureHostMatrix& data_in = inputs[0];
  const HostMatrix& data = data_in.matrix;
  const HostMatrix& y = inputs[1].matrix;
  const HostMatrix& opts = inputs[2].matrix;
  const HostMatrix& weights = inputs[3].matrix;
  const HostMatrix& folds_in = inputs[4].matrix;

  // The options of every cell first, as pelvandor_fit checks them.
  if (!is_real_full_double(opts) || opts.rows != static_cast<std::size_t>(fit_option_count) || opts.cols == 0 ||
      opts.cols > 2147483647u)
    fail("pelvandor_cv:options", "The options (input 3) must be a real double matrix of %d rows, one column a cell.",
         fit_option_count);
  const std::size_t cells = opts.cols;
  for (std::size_t c = 0; c < cells; ++c) check_cell_options(opts.doubles() + c * fit_option_count);

  // The data, targets and class weights, as pelvandor_fit checks them.
  check_feature_data_kind(data);
  check_data_size(data);
  if (data.is_sparse && (!data_in.sparse_rows || !data_in.sparse_starts))
    fail("pelvandor_fit:inputType", "The sparse data (input 1) has no row numbers or column starts.");
  const std::size_t l = data.rows;
  check_fit_targets(y, l);
  const std::size_t m = check_class_weights(weights);
  {
    FeatureScan scan;
    scanned_features(data_in, "pelvandor_fit:inputType", "sparse data (input 1)", scan);
    if (!scan.finite)
      fail("pelvandor_fit:notFinite", "data(%d, %d) is %g; every feature value must be finite.",
           static_cast<int>(scan.row + 1), static_cast<int>(scan.feature + 1), scan.value);
  }

  // The folds.
  if (!is_real_full_double(folds_in) || elements(folds_in) != l)
    fail("pelvandor_cv:folds", "The folds (input 5) must be a real double vector of one fold number per sample (%zu).",
         l);
  const double* fold_of = folds_in.doubles();
  for (std::size_t i = 0; i < l; ++i) {
    const double f = fold_of[i];
    if (!(std::isfinite(f) && f == std::trunc(f) && f >= 1))
      fail("pelvandor_cv:folds", "Fold number %zu is %g; expected a whole number from 1.", i + 1, f);
  }

  // Each fold that has samples, in ascending fold number; the others train
  // nothing.
  std::vector<double> numbers(fold_of, fold_of + l);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<Fold> folds(numbers.size());
  for (std::size_t i = 0; i < l; ++i) {
    const std::size_t f = static_cast<std::size_t>(std::lower_bound(numbers.begin(), numbers.end(), fold_of[i]) -
                                                   numbers.begin());
    folds[f].test.push_back(static_cast<std::int32_t>(i));
  }
  std::vector<std::size_t> used(folds.size());
  for (std::size_t f = 0; f < folds.size(); ++f) {
    used[f] = f;
    folds[f].train.reserve(l - folds[f].test.size());
    for (std::size_t i = 0; i < l; ++i)
      if (fold_of[i] != numbers[f]) folds[f].train.push_back(static_cast<std::int32_t>(i));
  }

  // The checks of the shared parameters on every task's own targets, in
  // the order the tasks are numbered: cell by cell, fold by fold.
  const double* targets = y.doubles();
  std::vector<double> fold_targets;
  for (std::size_t c = 0; c < cells; ++c)
    for (std::size_t f : used) {
      const Fold& fold = folds[f];
      if (fold.train.empty())
        fail("pelvandor_fit:dataShape",
             "The data (input 1) is 0 x %zu; it needs at least one sample and feature.", data.cols);
      fold_targets.assign(fold.train.size(), 0);
      for (std::size_t r = 0; r < fold.train.size(); ++r) fold_targets[r] = targets[fold.train[r]];
      double p11[parameter_count];
      fit_shared_parameters(opts.doubles() + c * fit_option_count, p11);
      validate_training_values(fold.train.size(), fold_targets.data(), p11);
    }

  const std::size_t task_count = cells * used.size();
  const int workers = std::max(1, options.workers);
  const std::size_t spread = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(workers), task_count));
  const int task_workers = std::max(1, workers / static_cast<int>(spread));

  // Memory: as many tasks at once as fit, each at the most a task holds
  // with its caches at their floor (the caches share the user's budget,
  // and each task lowers its share to what there is when it starts).
  const double all_entries = data.is_sparse ? static_cast<double>(data_in.sparse_starts[data.cols]) : 0;
  double per_task = 0;
  {
    // The training copy's figures for the plan: its kind and shape.
    for (std::size_t c = 0; c < cells; ++c) {
      const double* o = opts.doubles() + c * fit_option_count;
      double p11[parameter_count];
      fit_shared_parameters(o, p11);
      p11[5] = 0;  // caches at their floor
      TrainParams p{};
      decode_params_into(p, p11);
      p.kernel_code = static_cast<std::int32_t>(o[fit_kernel]);
      for (std::size_t f : used) {
        const Fold& fold = folds[f];
        fold_targets.assign(fold.train.size(), 0);
        for (std::size_t r = 0; r < fold.train.size(); ++r) fold_targets[r] = targets[fold.train[r]];
        FeatureMatrix shape = feature_matrix_of(data_in);
        shape.rows = static_cast<std::int32_t>(fold.train.size());
        const MemoryPlan plan = plan_feature_memory(shape.rows, fold_targets.data(), p, task_workers, shape,
                                                    memory_unknown);
        // The task's copy of the fold's rows (training and test: all l)
        // and targets; for the prediction the support vectors' copy and
        // their kernel values.
        const double copies = 2 * copy_bytes(data, static_cast<double>(l), all_entries) +
                              (static_cast<double>(l) + m) * sizeof(double) + 12 * block_overhead_bytes;
        const double predicting = static_cast<double>(fold.test.size()) * fold.train.size() * sizeof(double) +
                                  (fold.test.size() + 4.0 * fit_option_count) * sizeof(double);
        per_task = std::max(per_task, plan.peak_bytes + copies + predicting);
      }
    }
  }
  std::size_t at_once = spread;
  if (options.most_at_once > 0) at_once = std::min(at_once, static_cast<std::size_t>(options.most_at_once));
  const std::uint64_t available = available_memory();
  if (available != memory_unknown) {
    const double room = static_cast<double>(available) - memory_reserve_bytes;
    if (room < per_task)
      fail("pelvandor_cv:outOfMemory", "The cross-validation needs %.0f MB for one task; %.0f MB are available.",
           std::ceil((per_task + memory_reserve_bytes) / 1048576.0), static_cast<double>(available) / 1048576.0);
    at_once = std::min(at_once, static_cast<std::size_t>(room / per_task));
  }

  StopReset stop_reset;
  std::atomic<std::size_t> first_failed{task_count};
  auto task = [&](std::size_t k, Team&) {
    if (stop_pending() || k > first_failed.load()) return;
    const std::size_t c = k / used.size();
    const Fold& fold = folds[used[k % used.size()]];
    try {
      double o[fit_option_count];
      std::memcpy(o, opts.doubles() + c * fit_option_count, sizeof o);
      o[fit_cache_mb] = o[fit_cache_mb] / static_cast<double>(at_once);
      o[fit_verbose] = 0;
      o[fit_probability] = 0;  // the model's own coefficients are those of the fit without it
      const OwnedRows train_rows = gather_rows(data_in, fold.train.data(), fold.train.size());
      const OwnedRows test_rows = gather_rows(data_in, fold.test.data(), fold.test.size());
      Array<double> train_targets(fold.train.size(), "fold targets");
      for (std::size_t r = 0; r < fold.train.size(); ++r) train_targets[r] = targets[fold.train[r]];
      const FeatureHostMatrix fit_inputs[fit_input_count] = {
          train_rows.view, host_view(double_matrix(train_targets.data(), fold.train.size(), 1)),
          host_view(double_matrix(o, fit_option_count, 1)), host_view(weights)};
      FitCallState state;
      SolverOptions solver;
      solver.workers = task_workers;
      solver.interrupt_pending = stop_pending;
      solver.sink = &nowhere;
      prepare_fit_model(state, fit_inputs, solver);

      const ModelOutputs outputs = model_output_arrays(*state.model, "model");
      const Array<double>* exported = outputs.outputs;
      const std::size_t n = exported[1].size();
      std::vector<std::int32_t> sv(n);
      for (std::size_t s = 0; s < n; ++s) sv[s] = static_cast<std::int32_t>(exported[1][s]);

      // The kernel values pelvandor_predict computes: the test rows against
      // the support vectors' rows, data(tr, :)(sv + 1, :).
      OwnedRows support = gather_rows(train_rows.view, sv.data(), n);
      const double kernel_options[4] = {o[fit_kernel], o[fit_degree], state.gamma_used, o[fit_coef0]};
      const FeatureHostMatrix kernel_inputs[kernel_input_count] = {test_rows.view, support.view,
                                                                   host_view(double_matrix(kernel_options, 1, 4))};
      const std::size_t m_test = fold.test.size();
      Array<double> values(checked_product(m_test, n, "kernel values"), "kernel values");
      kernel_values(kernel_inputs, values.data(), task_workers);

      ExportedModel model{state.model->params.formulation, state.model->class_count,
                          static_cast<std::int32_t>(n),     exported[0].data(),
                          exported[2].data(),                exported[3].data(),
                          exported[4].data()};
      std::vector<double> labels(m_test);
      decide_labels(model, values.data(), static_cast<std::int32_t>(m_test), labels.data());
      for (std::size_t t = 0; t < m_test; ++t) predicted[c * l + static_cast<std::size_t>(fold.test[t])] = labels[t];
    } catch (...) {
      std::size_t seen = first_failed.load();
      while (k < seen && !first_failed.compare_exchange_weak(seen, k)) {
      }
      throw;
    }
  };
  bool interrupted = false;
  auto waiting = [&] {
    if (!interrupted && options.interrupt_pending && options.interrupt_pending()) {
      interrupted = true;
      stop_requested.store(true);
    }
  };
  try {
    WorkerPool pool(static_cast<int>(at_once) + 1);  // the calling thread only waits
    pool.run_beside(task_count, task, waiting);
  } catch (...) {
    if (!interrupted) throw;
  }
  if (interrupted) fail("pelvandor_cv:interrupted", "Cross-validation was interrupted by the user.");
}

}  // namespace pelvandor
