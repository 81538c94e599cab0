#include "kernel/kernel.h"

#include <cmath>
#include <utility>

#include "kernel/gram_column.h"

namespace pelvandor {

double sparse_dot(const SampleRecord* a, const SampleRecord* b) {
  double sum = 0;
  while (a->index != -1 && b->index != -1) {
    if (a->index == b->index) {
      sum += a->value * b->value;
      ++a;
      ++b;
    } else if (a->index > b->index) {
      ++b;
    } else {
      ++a;
    }
  }
  return sum;
}

Kernel::Kernel(std::int32_t l, const std::int32_t* places_in, const SampleSource* source_in,
               const TrainParams& params)
    : source(source_in),
      kernel_code(params.kernel_code),
      kernel_degree(params.kernel_degree),
      kernel_gamma(params.kernel_gamma),
      kernel_shift(params.kernel_shift) {
  switch (kernel_code) {
    case linear: kernel_fn = &Kernel::eval_linear; break;
    case polynomial: kernel_fn = &Kernel::eval_polynomial; break;
    case rbf: kernel_fn = &Kernel::eval_rbf; break;
    case sigmoid: kernel_fn = &Kernel::eval_sigmoid; break;
    case matrix: break;
    default:
      fail("Pelvandor:badKernel", "Kernel type %d is unknown; expected 0 (linear) to 4 (matrix).",
           static_cast<int>(kernel_code));
  }
  places = Array<std::int32_t>::copy_of(places_in, static_cast<std::size_t>(l), "kernel sample array");
  if (kernel_code == rbf) {
    squared_norms = Array<double>(static_cast<std::size_t>(l), "kernel squared norms");
    for (std::int32_t p = 0; p < l; ++p) squared_norms[p] = sparse_dot(record(p), record(p));
  }
}

Kernel::~Kernel() = default;

void Kernel::swap_samples(std::int32_t i, std::int32_t j) {
  std::swap(places[i], places[j]);
  if (squared_norms.data()) std::swap(squared_norms[i], squared_norms[j]);
}

double Kernel::gram_lookup(std::int32_t a, std::int32_t b) const {
  return gram_value(source->gram, static_cast<std::size_t>(places[b]), static_cast<std::size_t>(places[a]));
}

double Kernel::eval_linear(std::int32_t i, std::int32_t j) const { return sparse_dot(record(i), record(j)); }

double Kernel::eval_polynomial(std::int32_t i, std::int32_t j) const {
  return std::pow(kernel_gamma * sparse_dot(record(i), record(j)) + kernel_shift, kernel_degree);
}

double Kernel::eval_rbf(std::int32_t i, std::int32_t j) const {
  const double d = sparse_dot(record(i), record(j));
  return std::exp(-kernel_gamma * ((squared_norms[i] + squared_norms[j]) - 2 * d));
}

double Kernel::eval_sigmoid(std::int32_t i, std::int32_t j) const {
  return std::tanh(kernel_gamma * sparse_dot(record(i), record(j)) + kernel_shift);
}

}  // namespace pelvandor
