// Kernel: the base of the Q-matrix views. It keeps the reorderable array of
// the samples' places (in a ViewArrays record, kernel/view_arrays.h: the
// solver's workspace's on the training path, its own otherwise) and
// evaluates K(i, j) between the samples now at positions i and j. For the
// dot-product kernels the pair function is chosen once at construction;
// the `matrix` kernel reads the host's Gram matrix in place, and the views
// gather whole columns of it themselves (kernel/gram_column.h).
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "common/portable_math.h"
#include "common/records.h"
#include "common/run_context.h"
#include "kernel/feature_rows.h"
#include "kernel/view_arrays.h"

namespace pelvandor {

// Merge of two sparse-form records by ascending index, up to the first
// index -1 of either; entry 0 takes part like any other entry.
double sparse_dot(const SampleRecord* a, const SampleRecord* b);

// The kernel formulas on a dot product d (and, for rbf, the two squared
// norms), written once so that every route computes the same expression;
// with our own exp, pow and tanh, so that the values are the same bits on
// every platform whatever its C library.
// The arguments of pow, exp and tanh are apart, for the routes that
// compute a whole run of them at once (vector/batched_math.h).
inline double scaled_dot(double gamma, double shift, double d) { return gamma * d + shift; }
inline double rbf_argument(double gamma, double norm_i, double norm_j, double d) {
  return -gamma * ((norm_i + norm_j) - 2 * d);
}
inline double polynomial_value(double gamma, double shift, double degree, double d) {
  return portable_pow(scaled_dot(gamma, shift, d), degree);
}
inline double rbf_value(double gamma, double norm_i, double norm_j, double d) {
  return portable_exp(rbf_argument(gamma, norm_i, norm_j, d));
}
inline double sigmoid_value(double gamma, double shift, double d) {
  return portable_tanh(scaled_dot(gamma, shift, d));
}

// dots[k] (k < n), the dot products of one sample (squared norm norm_i,
// for rbf) with the samples first, first + 1, ... of `rows`, become the
// kernel values of kernel_code: the arguments of the whole run first, then
// exp, tanh or pow over all of them at once, the same bits as the formulas
// above value by value. The linear kernel leaves them as they are.
void values_from_dots(std::int32_t kernel_code, double gamma, double shift, double degree, double norm_i,
                      const FeatureRows& rows, std::int32_t first, double* dots, std::int32_t n);

class Kernel {
 public:
  using Place = std::int32_t;  // a sample's place in the source
  using Norm = double;
  // The l samples at `places` of `source`, in arrays of the kernel's own.
  // Throws "Pelvandor:badKernel" for a kernel_code outside 0..4.
  Kernel(std::int32_t l, const std::int32_t* places, const SampleSource* source, const TrainParams& params,
         const RunContext& context = plain_context());
  virtual ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Whether the view keeps the samples' squared norms (rbf over records;
  // feature rows keep their own): what ViewArrays::allocate is told.
  static bool keeps_squared_norms(const SampleSource* source, std::int32_t kernel_code) {
    return kernel_code == rbf && !(source && source->features);
  }

  // Column i of Q; entries 0..len-1 are valid. Implemented by each view.
  virtual const float* get_column(std::int32_t i, std::int32_t len) = 0;
  // Columns i and j (i != j), both valid until the next call that fetches
  // a column: the same entries as get_column(i) then get_column(j), which
  // is all this does unless a view computes the two in one pass.
  virtual void get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                               const float** column_j);
  // How many columns of len entries taken one after another with
  // get_column are all still valid after the last of them: 1 unless a
  // view promises more.
  virtual std::int64_t columns_held(std::int32_t len) const;
  // Exchanges the samples (and squared norms) at positions i and j.
  virtual void swap_samples(std::int32_t i, std::int32_t j);

  double eval_linear(std::int32_t i, std::int32_t j) const;
  double eval_polynomial(std::int32_t i, std::int32_t j) const;
  double eval_rbf(std::int32_t i, std::int32_t j) const;
  double eval_sigmoid(std::int32_t i, std::int32_t j) const;

 protected:
  using PairFunction = double (Kernel::*)(std::int32_t, std::int32_t) const;

  // A view of the kind: its arrays are `arrays`' (allocated by their owner
  // for the kind, l and keeps_squared_norms, and outliving the view), or
  // the view's own, allocated here, when that is null. Throws
  // "Pelvandor:internal" for arrays of another kind or size.
  Kernel(ViewKind kind, ViewArrays* arrays, std::int32_t l, const std::int32_t* places, const SampleSource* source,
         const TrainParams& params, const RunContext& context);
  // The view's arrays, for the derived views to take theirs from.
  ViewArrays& arrays() { return *view_arrays; }

  // The Gram value of the samples at positions a and b: row place(b),
  // column place(a) of the host's matrix.
  double gram_lookup(std::int32_t a, std::int32_t b) const;
  double pair_value(std::int32_t i, std::int32_t j) const { return (this->*kernel_fn)(i, j); }

  // Entries start .. end - 1 of the column of the sample at position i:
  // out[j] = (float)(sign * signs[j] * K(i, j)), every sign +1 when `signs`
  // is null; the one fill of the three views, shared out to the context's
  // team.
  void fill_column(std::int32_t i, const std::int8_t* signs, int sign, float* out, std::int32_t start,
                   std::int32_t end);
  // The same for the columns of positions i and j (i != j) over the same
  // entries, in one pass over the feature rows when there are any.
  void fill_two_columns(std::int32_t i, std::int32_t j, const std::int8_t* signs, int sign_i, int sign_j,
                        float* out_i, float* out_j, std::int32_t start, std::int32_t end);
  // Completes columns i and j (i != j) of len entries, whose first
  // start_i and start_j entries are already valid: what both miss in one
  // pass, the rest one column at a time.
  void complete_pair(std::int32_t i, std::int32_t j, const std::int8_t* signs, int sign_i, int sign_j, float* out_i,
                     float* out_j, std::int32_t start_i, std::int32_t start_j, std::int32_t len);
  // Whether columns are computed from feature rows, which pays for
  // computing two columns at once.
  bool from_features() const { return !rows.empty(); }
  const SampleRecord* record(std::int32_t i) const { return source->records[places[i]]; }

  PairFunction kernel_fn = nullptr;  // not set for `matrix`
  const RunContext& context;
  const SampleSource* source;
  ViewArrays own_arrays;     // empty when the arrays are borrowed
  ViewArrays* view_arrays;   // own_arrays or the owner's
  Place* places;             // the place of the sample at each position
  Norm* squared_norms;       // rbf over records only; null otherwise
  FeatureRows rows;             // the samples' feature rows, by position, when the source has them
  RowTerms terms;               // the nonzero terms of the column(s) being computed
  std::int32_t kernel_code;
  double kernel_degree;
  double kernel_gamma;
  double kernel_shift;
};

}  // namespace pelvandor
