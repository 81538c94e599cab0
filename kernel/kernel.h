// Kernel: the base of the Q-matrix views. It holds its own reorderable array
// of the samples' records and evaluates K(i, j) between the samples now at
// positions i and j. For the dot-product kernels the pair function is chosen
// once at construction; the `matrix` kernel is a Gram lookup by serial number
// that the views perform themselves.
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "training/records.h"

namespace pelvandor {

// Merge of two sparse-form records by ascending index, up to the first
// index -1 of either; entry 0 takes part like any other entry.
double sparse_dot(const SampleRecord* a, const SampleRecord* b);

class Kernel {
 public:
  // Throws "Pelvandor:badKernel" for a kernel_code outside 0..4.
  Kernel(std::int32_t l, SampleRecord* const* records, const TrainParams& params);
  virtual ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Column i of Q; entries 0..len-1 are valid. Implemented by each view.
  virtual const float* get_column(std::int32_t i, std::int32_t len) = 0;
  // Exchanges the samples (and squared norms) at positions i and j.
  virtual void swap_samples(std::int32_t i, std::int32_t j);

  double eval_linear(std::int32_t i, std::int32_t j) const;
  double eval_polynomial(std::int32_t i, std::int32_t j) const;
  double eval_rbf(std::int32_t i, std::int32_t j) const;
  double eval_sigmoid(std::int32_t i, std::int32_t j) const;

 protected:
  using PairFunction = double (Kernel::*)(std::int32_t, std::int32_t) const;

  // The Gram value of the samples at positions a and b: the value at offset
  // s of a's record, s being b's serial number truncated to int32.
  double gram_lookup(std::int32_t a, std::int32_t b) const { return samples[a][serials[b]].value; }
  double pair_value(std::int32_t i, std::int32_t j) const { return (this->*kernel_fn)(i, j); }

  PairFunction kernel_fn = nullptr;  // not set for `matrix`
  Array<SampleRecord*> samples;
  Array<double> squared_norms;  // rbf only; empty otherwise
  // matrix only: the serial number of the sample at each position (entry 0
  // of its record, truncated), kept in the order of `samples` so a column
  // is a plain gather from one record.
  Array<std::int32_t> serials;
  std::int32_t kernel_code;
  double kernel_degree;
  double kernel_gamma;
  double kernel_shift;
};

}  // namespace pelvandor
