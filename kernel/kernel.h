// Kernel: the base of the Q-matrix views. It holds its own reorderable array
// of the samples' places and evaluates K(i, j) between the samples now at
// positions i and j. For the dot-product kernels the pair function is chosen
// once at construction; the `matrix` kernel reads the host's Gram matrix in
// place, and the views gather whole columns of it themselves
// (kernel/gram_column.h).
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "common/records.h"
#include "common/run_context.h"

namespace pelvandor {

// Merge of two sparse-form records by ascending index, up to the first
// index -1 of either; entry 0 takes part like any other entry.
double sparse_dot(const SampleRecord* a, const SampleRecord* b);

class Kernel {
 public:
  // The l samples at `places` of `source`. Throws "Pelvandor:badKernel" for
  // a kernel_code outside 0..4.
  Kernel(std::int32_t l, const std::int32_t* places, const SampleSource* source, const TrainParams& params,
         const RunContext& context = plain_context());
  virtual ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Column i of Q; entries 0..len-1 are valid. Implemented by each view.
  virtual const float* get_column(std::int32_t i, std::int32_t len) = 0;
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

  // The Gram value of the samples at positions a and b: row place(b),
  // column place(a) of the host's matrix.
  double gram_lookup(std::int32_t a, std::int32_t b) const;
  double pair_value(std::int32_t i, std::int32_t j) const { return (this->*kernel_fn)(i, j); }

  // Entries start .. end - 1 of the column of the sample at position i:
  // out[j] = (float)(sign * signs[j] * K(i, j)), every sign +1 when `signs`
  // is null; the one fill of the three views, shared out to the context's
  // team.
  void fill_column(std::int32_t i, const std::int8_t* signs, int sign, float* out, std::int32_t start,
                   std::int32_t end) const;
  const SampleRecord* record(std::int32_t i) const { return source->records[places[i]]; }

  PairFunction kernel_fn = nullptr;  // not set for `matrix`
  const RunContext& context;
  const SampleSource* source;
  Array<std::int32_t> places;   // the place of the sample at each position
  Array<double> squared_norms;  // rbf only; empty otherwise
  std::int32_t kernel_code;
  double kernel_degree;
  double kernel_gamma;
  double kernel_shift;
};

}  // namespace pelvandor
