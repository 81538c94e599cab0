#include "kernel/kernel.h"

#include <cmath>
#include <utility>

#include "common/profile.h"
#include "common/worker_pool.h"
#include "kernel/gram_column.h"

namespace pelvandor {

std::int64_t Kernel::columns_held(std::int32_t) const { return 1; }

namespace {
// The fewest entries of a column a helper computes.
constexpr std::int32_t column_grain = 1024;
}  // namespace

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
               const TrainParams& params, const RunContext& context_in)
    : context(context_in),
      source(source_in),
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

void Kernel::fill_column(std::int32_t i, const std::int8_t* signs, int sign, float* out, std::int32_t start,
                         std::int32_t end) const {
  PELVANDOR_PHASE(context.profile, phase_column_computation);
  PELVANDOR_COUNT(context.profile, computed_entries, end - start);
  auto body = [&](int, std::int32_t b, std::int32_t e) {
    if (kernel_code == matrix) {
      fill_gram_column(source->gram, places[i], places.data(), signs, sign, out, b, e);
    } else if (signs) {
      for (std::int32_t j = b; j < e; ++j) out[j] = static_cast<float>(sign * signs[j] * pair_value(i, j));
    } else {
      for (std::int32_t j = b; j < e; ++j) out[j] = static_cast<float>(pair_value(i, j));
    }
  };
  share_out(context.team, start, end, column_grain, body);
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
