#include "kernel/kernel.h"

#include <cmath>
#include <utility>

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

Kernel::Kernel(std::int32_t l, SampleRecord* const* records, const TrainParams& params)
    : kernel_code(params.kernel_code),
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
  samples = Array<SampleRecord*>::copy_of(records, static_cast<std::size_t>(l), "kernel sample array");
  if (kernel_code == matrix) {
    serials = Array<std::int32_t>(static_cast<std::size_t>(l), "kernel serial array");
    for (std::int32_t p = 0; p < l; ++p) serials[p] = static_cast<std::int32_t>(samples[p][0].value);
  }
  if (kernel_code == rbf) {
    squared_norms = Array<double>(static_cast<std::size_t>(l), "kernel squared norms");
    for (std::int32_t p = 0; p < l; ++p) squared_norms[p] = sparse_dot(samples[p], samples[p]);
  }
}

Kernel::~Kernel() = default;

void Kernel::swap_samples(std::int32_t i, std::int32_t j) {
  std::swap(samples[i], samples[j]);
  if (squared_norms.data()) std::swap(squared_norms[i], squared_norms[j]);
  if (serials.data()) std::swap(serials[i], serials[j]);
}

double Kernel::eval_linear(std::int32_t i, std::int32_t j) const {
  return sparse_dot(samples[i], samples[j]);
}

double Kernel::eval_polynomial(std::int32_t i, std::int32_t j) const {
  return std::pow(kernel_gamma * sparse_dot(samples[i], samples[j]) + kernel_shift, kernel_degree);
}

double Kernel::eval_rbf(std::int32_t i, std::int32_t j) const {
  const double d = sparse_dot(samples[i], samples[j]);
  return std::exp(-kernel_gamma * ((squared_norms[i] + squared_norms[j]) - 2 * d));
}

double Kernel::eval_sigmoid(std::int32_t i, std::int32_t j) const {
  return std::tanh(kernel_gamma * sparse_dot(samples[i], samples[j]) + kernel_shift);
}

}  // namespace pelvandor
