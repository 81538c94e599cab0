/*
 * Checks the inputs of one fit, decodes them and trains a model from them, either over feature
 * rows or over a Gram matrix. prepare_fit_model drives the call: options, data, targets and
 * weights are checked first, then the features are scanned, gamma and the cache size settled, and
 * training runs last. The parameters and the sample set handed to training hold plain pointers
 * into the FitCallState and the caller's data, so both have to stay in place while those are in
 * use. The smaller checks and default_gamma need no such state and can be called on their own.
 */
#include "gateway/fit_call.h"

#include <cmath>
#include <cstring>

#include "common/error.h"
#include "common/worker_pool.h"
#include "gateway/decode.h"
#include "gateway/gram_scan.h"
#include "gateway/memory_plan.h"
#include "gateway/run_call.h"
#include "gateway/validate_inputs.h"
#include "kernel/feature_rows.h"
#include "training/class_table.h"
#include "training/probability.h"
#include "training/train_model.h"

namespace pelvandor {

namespace {

// Indexed by FitOption: the order here must follow that enum, or the errors would name the wrong
// option.
const char* const option_names[fit_option_count] = {
    "Formulation", "Kernel",  "Degree",      "Gamma",   "Coef0", "C", "Nu", "Epsilon", "CacheMB", "Tolerance",
    "Shrinking",   "Verbose", "Probability", "Balanced"};

std::size_t elements(const HostMatrix& m) { return checked_product(m.rows, m.cols, "input element count"); }

bool is_real_full_double(const HostMatrix& m) { return m.is_double && !m.is_complex && !m.is_sparse; }

double integer_option(const double* o, int which, double lowest, double highest) {
  const double v = o[which];
  // Written as a negated conjunction so that NaN and infinities fail too. With the range 0 to 4, 3
  // passes, while 2.5 is refused because trunc gives 2.
  if (!(std::isfinite(v) && v == std::trunc(v) && v >= lowest && v <= highest))
    fail("pelvandor_fit:options", "Option %s is %g; expected a whole number from %g to %g.", option_names[which], v,
         lowest, highest);
  return v;
}

void check_finite_option(const double* o, int which) {
  if (!std::isfinite(o[which]))
    fail("pelvandor_fit:options", "Option %s is %g; it must be finite.", option_names[which], o[which]);
}

}  // namespace

// Rows and columns are narrowed to 32 bits without a test, so check_data_size has to come first.
// The values are borrowed, not copied.
FeatureMatrix feature_matrix_of(const FeatureHostMatrix& in) {
  const HostMatrix& m = in.matrix;
  FeatureMatrix f{};
  f.values = m.data;
  f.rows = static_cast<std::int32_t>(m.rows);
  f.cols = static_cast<std::int32_t>(m.cols);
  if (m.is_sparse) {
    f.storage = features_sparse;
    f.row_index = in.sparse_rows;
    f.column_starts = in.sparse_starts;
  } else {
    f.storage = m.is_single ? features_single : features_double;
    // Full matrices are column-major without gaps: the element in row r of column c is at c * rows
    // + r.
    f.leading = m.rows;
  }
  return f;
}

namespace {

// The host's own matrices are well formed; this guards the ones built by
// hand (the command line, tests) against reads out of bounds.
void check_sparse_structure(const FeatureMatrix& f, const char* identifier, const char* what) {
  if (!f.values && f.cols > 0 && f.column_starts && f.column_starts[f.cols] > 0)
    fail(identifier, "The %s has entries but no values.", what);
  // The starts must begin at 0 and never decrease. Starts 0 2 2 3 describe three columns: entries
  // 0 and 1, none, then entry 2.
  if (!f.column_starts || f.column_starts[0] != 0) fail(identifier, "The %s has no valid column starts.", what);
  for (std::int32_t c = 0; c < f.cols; ++c) {
    if (f.column_starts[c + 1] < f.column_starts[c]) fail(identifier, "The %s has decreasing column starts.", what);
    // Row numbers must lie below the row count and rise strictly within a column, so a duplicate
    // is refused as well. The comparison with the previous entry is skipped for a column's first
    // one, whose predecessor belongs to another column.
    for (std::size_t e = f.column_starts[c]; e < f.column_starts[c + 1]; ++e)
      if (f.row_index[e] >= static_cast<std::size_t>(f.rows) ||
          (e > f.column_starts[c] && f.row_index[e] <= f.row_index[e - 1]))
        fail(identifier, "The %s has row numbers out of order in column %d.", what, static_cast<int>(c + 1));
  }
}

}  // namespace

FeatureMatrix scanned_features(const FeatureHostMatrix& in, const char* identifier, const char* what,
                               FeatureScan& scan) {
  FeatureMatrix f = feature_matrix_of(in);
  // Must precede the scan, which would otherwise follow unchecked starts and row numbers.
  if (f.storage == features_sparse) check_sparse_structure(f, identifier, what);
  scan = scan_features(f);
  f.fits_float = scan.fits_float ? 1 : 0;
  f.fits_byte = scan.fits_byte ? 1 : 0;
  return f;
}

const char* fit_identifier(const char* identifier, char* room, std::size_t room_size) {
  return identifier_in_room(identifier, "pelvandor_fit", room, room_size);
}

// The input count must match exactly, while fewer outputs than the limit are accepted. The
// messages spell out 4 and 8, so a change to either constant has to be repeated in them.
void validate_fit_counts(int outputs_requested, int inputs_given) {
  if (inputs_given != fit_input_count)
    fail("pelvandor_fit:nargin", "pelvandor_fit_mex takes 4 inputs (data, targets, options, weights); %d given.",
         inputs_given);
  if (outputs_requested > fit_output_count)
    fail("pelvandor_fit:nargout", "pelvandor_fit_mex returns at most 8 outputs; %d requested.", outputs_requested);
}

// For a 2 x 1 matrix holding 1 and 3, s1 is 4 and s2 is 10, the variance is (10 - 16 / 2) / 1 = 2,
// and the result is 1 / (1 * 2) = 0.5. The caller rules out non-finite entries beforehand.
double default_gamma(const FeatureMatrix& f) {
  double s1 = 0, s2 = 0;
  if (f.storage == features_sparse) {
    const double* v = static_cast<const double*>(f.values);
    for (std::size_t e = 0; e < f.column_starts[f.cols]; ++e) {
      s1 += v[e];
      s2 += v[e] * v[e];
    }
  } else {
    // Columns go outside and rows inside to add in the same order as the sparse branch;
    // floating-point sums depend on the order, so swapping the loops could change the last bits of
    // gamma.
    for (std::size_t c = 0; c < static_cast<std::size_t>(f.cols); ++c)
      for (std::size_t r = 0; r < static_cast<std::size_t>(f.rows); ++r) {
        const std::size_t e = c * f.leading + r;
        const double x = f.storage == features_single ? static_cast<const float*>(f.values)[e]
                                                      : static_cast<const double*>(f.values)[e];
        s1 += x;
        s2 += x * x;
      }
  }
  // Counts every cell, including zeros a sparse matrix does not store. The product is taken in
  // double because it can exceed 32 bits.
  const double n = static_cast<double>(f.rows) * static_cast<double>(f.cols);
  // A single entry would divide by zero here, so its variance is taken as 0.
  const double variance = n > 1 ? (s2 - s1 * s1 / n) / (n - 1) : 0;
  const double d = f.cols;
  // Constant data has no variance, and rounding may even leave it slightly negative; both cases
  // take 1 / d.
  return variance > 0 ? 1 / (d * variance) : 1 / d;
}

void check_feature_data_kind(const HostMatrix& data) {
  if (data.is_complex || !(data.is_double || (data.is_single && !data.is_sparse)))
    fail("pelvandor_fit:inputType",
         "The data (input 1) must be real: a full double or single matrix, or a sparse double one.");
  if (data.rows == 0 || data.cols == 0)
    fail("pelvandor_fit:dataShape", "The data (input 1) is %zu x %zu; it needs at least one sample and feature.",
         data.rows, data.cols);
}

void check_data_size(const HostMatrix& data) {
  if (data.rows > 2147483647u || data.cols > 2147483647u)
    fail("pelvandor_fit:tooLarge", "The data (input 1) is %zu x %zu; at most 2147483647 rows and columns.",
         data.rows, data.cols);
}

// Only the element count matters, so rows and columns both serve. Surplus targets are accepted and
// ignored: with 10 samples and 12 targets, the first 10 are used.
void check_fit_targets(const HostMatrix& y, std::size_t l) {
  if (!is_real_full_double(y))
    fail("pelvandor_fit:inputType", "The targets (input 2) must be a real, full double vector.");
  if (elements(y) < l)
    fail("pelvandor_fit:targets", "The targets (input 2) have %zu elements; the data has %zu samples.", elements(y),
         l);
}

// An empty matrix of whatever shape means no weights; the two-column rule applies only once there
// are elements.
std::size_t check_class_weights(const HostMatrix& weights) {
  if (!is_real_full_double(weights) || (elements(weights) > 0 && weights.cols != 2))
    fail("pelvandor_fit:classWeights", "The class weights (input 4) must be a real double m x 2 matrix of [label factor] rows.");
  const std::size_t m = elements(weights) > 0 ? weights.rows : 0;
  if (m > 2147483647u) fail("pelvandor_fit:tooLarge", "Too many class weights (%zu).", m);
  // Column-major storage puts the m labels first and the m factors after them. Rows [1 2] and [-1
  // 0.5] lie as 1, -1, 2, 0.5, so row r pairs w[r] with w[m + r].
  const double* w = weights.doubles();
  for (std::size_t r = 0; r < m; ++r) {
    if (!fits_int32_after_truncation(w[r]))
      fail("pelvandor_fit:classWeights", "Class weight %zu names label %g, which is no 32-bit integer.", r + 1, w[r]);
    if (!(std::isfinite(w[m + r]) && w[m + r] > 0))
      fail("pelvandor_fit:classWeights", "Class weight %zu has factor %g; it must be finite and positive.", r + 1,
           w[m + r]);
  }
  return m;
}

// Reads fit_option_count values without checking the length, which the caller must have done.
void check_fit_options(const double* o) {
  integer_option(o, fit_formulation, 0, 4);
  integer_option(o, fit_kernel, 0, 4);
  // Gamma and CacheMB are missing from this list on purpose: a NaN gamma asks for the default, and
  // an infinite CacheMB passes the test below.
  for (int which : {fit_degree, fit_coef0, fit_C, fit_nu, fit_epsilon, fit_tolerance, fit_shrinking, fit_verbose,
                    fit_probability, fit_balanced})
    check_finite_option(o, which);
  if (o[fit_probability] != 0 && o[fit_formulation] == one_class)
    fail("pelvandor_fit:probability", "one_class gives no probabilities; train without Probability.");
  if (!(std::isnan(o[fit_gamma]) || (std::isfinite(o[fit_gamma]) && o[fit_gamma] > 0)))
    fail("pelvandor_fit:options", "Option Gamma is %g; it must be positive and finite (NaN: the default).",
         o[fit_gamma]);
  if (std::isnan(o[fit_cache_mb]) || o[fit_cache_mb] < 0)
    fail("pelvandor_fit:options", "Option CacheMB is %g; it must be 0 or more.", o[fit_cache_mb]);
}

// Reorders as well as copies: C, for example, moves from option 5 to element 4. The kernel has no
// place among the 11, so the caller sets it separately.
void fit_shared_parameters(const double* o, double p11[parameter_count]) {
  const double values[parameter_count] = {0,
                                          o[fit_degree],
                                          std::isnan(o[fit_gamma]) ? 1.0 : o[fit_gamma],
                                          o[fit_coef0],
                                          o[fit_C],
                                          o[fit_cache_mb],
                                          o[fit_tolerance],
                                          o[fit_formulation],
                                          o[fit_nu],
                                          o[fit_epsilon],
                                          o[fit_shrinking]};
  // The size comes from the local array, since p11 is a pointer inside this function.
  std::memcpy(p11, values, sizeof values);
}

void prepare_fit_model(FitCallState& state, const FeatureHostMatrix inputs[fit_input_count],
                       const SolverOptions& options) {
  // One pool serves the Gram check, the training and the probability step; it lives until this
  // function returns.
  WorkerPool pool(options.workers);
  const HostMatrix& data = inputs[0].matrix;
  const HostMatrix& y = inputs[1].matrix;
  const HostMatrix& opts = inputs[2].matrix;
  const HostMatrix& weights = inputs[3].matrix;

  // Options first: the kernel decides what the data may be.
  if (!is_real_full_double(opts) || elements(opts) != static_cast<std::size_t>(fit_option_count))
    fail("pelvandor_fit:options", "The options (input 3) must be a real double vector of %d values.",
         fit_option_count);
  const double* o = opts.doubles();
  check_fit_options(o);
  const std::int32_t formulation = static_cast<std::int32_t>(o[fit_formulation]);
  const std::int32_t kernel = static_cast<std::int32_t>(o[fit_kernel]);
  const bool probability = o[fit_probability] != 0;
  const bool precomputed = kernel == matrix;

  if (precomputed) {
    if (!(data.is_double || data.is_single) || data.is_complex || data.is_sparse)
      fail("pelvandor_fit:inputType", "A precomputed kernel (input 1) must be a real, full double or single matrix.");
    if (data.rows == 0 || data.rows != data.cols)
      fail("pelvandor_fit:dataShape", "A precomputed kernel (input 1) is %zu x %zu; it must be l x l with l >= 1.",
           data.rows, data.cols);
  } else {
    check_feature_data_kind(data);
  }
  check_data_size(data);
  const std::size_t l = data.rows;
  check_fit_targets(y, l);

  // The parameters as the shared checks read them (their errors are
  // renamed for pelvandor_fit by the entry).
  double p11[parameter_count];
  fit_shared_parameters(o, p11);
  validate_training_values(l, y.doubles(), p11);

  const std::size_t m = check_class_weights(weights);
  const double* w = weights.doubles();

  TrainParams& p = state.params;
  decode_params_into(p, p11);
  // Has to follow the decoding, which sets the kernel to `matrix`.
  p.kernel_code = kernel;
  // Other formulations ignore Balanced and use input 4. Input 4 has been checked by now even when
  // balanced weights replace it.
  if (o[fit_balanced] != 0 && (formulation == c_svc || formulation == nu_svc)) {
    // Each class c of n_c samples: l / (k n_c).
    const ClassTable table = discover_classes(y.doubles(), static_cast<std::int32_t>(l));
    const std::size_t k = static_cast<std::size_t>(table.k);
    state.weight_labels = Array<std::int32_t>(k, "class weight labels");
    state.weight_factors = Array<double>(k, "class weight factors");
    for (std::size_t c = 0; c < k; ++c) {
      state.weight_labels[c] = table.labels[c];
      // With 10 samples in two classes of 8 and 2, the factors are 10 / (2 * 8) = 0.625 and 10 /
      // (2 * 2) = 2.5, so each class weighs 5 in total.
      state.weight_factors[c] = static_cast<double>(l) / (static_cast<double>(k) * table.counts[c]);
    }
    p.weight_count = static_cast<std::int32_t>(k);
  } else {
    state.weight_labels = Array<std::int32_t>(m, "class weight labels");
    state.weight_factors = Array<double>(m, "class weight factors");
    for (std::size_t r = 0; r < m; ++r) {
      // A fractional label is accepted and loses its fraction: 2.7 names class 2.
      state.weight_labels[r] = truncate_to_int32(w[r]);
      state.weight_factors[r] = w[m + r];
    }
    p.weight_count = static_cast<std::int32_t>(m);
  }
  // Taken after the branches, because each of them assigns new arrays.
  p.weight_labels = state.weight_labels.data();
  p.weight_factors = state.weight_factors.data();
  state.verbose = o[fit_verbose] != 0;

  const std::int32_t count = static_cast<std::int32_t>(l);
  if (!precomputed) {
    FeatureScan scan;
    state.features = scanned_features(inputs[0], "pelvandor_fit:inputType", "sparse data (input 1)", scan);
    if (!scan.finite)
      fail("pelvandor_fit:notFinite", "data(%d, %d) is %g; every feature value must be finite.",
           static_cast<int>(scan.row + 1), static_cast<int>(scan.feature + 1), scan.value);
    p.kernel_gamma = std::isnan(o[fit_gamma]) ? default_gamma(state.features) : o[fit_gamma];
    state.gamma_used = p.kernel_gamma;
  } else {
    state.gamma_used = o[fit_gamma];  // a Gram matrix has no gamma of ours
  }

  // Planned only now because the plan is given the parameters with their final weights and gamma.
  // Only the cache size is kept from it, replacing the requested CacheMB.
  p.cache_mb = (precomputed ? plan_memory(count, y.doubles(), p, options.workers, 0.0, probability)
                             : plan_feature_memory(count, y.doubles(), p, options.workers, state.features, probability))
                   .cache_mb;

  state.targets = Array<double>::copy_of(y.doubles(), l, "target array");
  state.samples = Array<std::int32_t>(l, "sample array");
  for (std::int32_t i = 0; i < count; ++i) state.samples[i] = i;
  if (precomputed) {
    state.source.gram = GramMatrix{data.data, data.is_single ? gram_single : gram_double, data.rows};
    check_gram_values(state.source.gram, data.rows, pool);
  } else {
    state.source.features = &state.features;
  }
  // Points at members of `state` itself, so the state must not be moved or copied elsewhere while
  // the set is in use.
  state.set = TrainingSet{count, state.targets.data(), state.samples.data(), &state.source};

  SolverOptions with_pool = options;
  with_pool.pool = &pool;
  state.model = train_model(state.set, p, with_pool);
  check_model_finite(*state.model);
  if (probability) {
    if (formulation == c_svc || formulation == nu_svc) {
      const std::int64_t k = state.model->class_count;
      // Computed in 64 bits, since k * (k - 1) passes the 32-bit range at about 46,000 classes.
      // Three classes give 3 pairs; a single class gives none and empty arrays.
      const std::size_t pairs = k > 1 ? static_cast<std::size_t>(k * (k - 1) / 2) : 0;
      state.prob_a = Array<double>(pairs, "probability sigmoids");
      state.prob_b = Array<double>(pairs, "probability sigmoids");
      pair_sigmoids(state.set, p, with_pool, state.prob_a.data(), state.prob_b.data());
    } else {
      // Only regression gets here, as check_fit_options refuses one_class with Probability. prob_b
      // stays empty.
      state.prob_a = Array<double>(1, "probability scale");
      state.prob_a[0] = laplace_scale(state.set, p, with_pool);
    }
  }
}

}  // namespace pelvandor
