/*
 * Turns pairs of samples, named by their current positions, into kernel values and whole signed
 * single-precision columns. Construction picks a pair function by kernel code, copies the places,
 * then builds either feature rows or, for rbf over records, squared norms. A column then takes one
 * of three routes: batched dot products over feature rows, the host's Gram matrix, or one pair
 * function call per entry. Since each route looks samples up by position, an exchange has to move
 * places, norms and rows together. The term buffer is a member that every fill over feature rows
 * overwrites, so such fills on one object must not overlap.
 */
#include "kernel/kernel.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "common/profile.h"
#include "common/worker_pool.h"
#include "kernel/gram_column.h"
#include "vector/batched_math.h"

namespace pelvandor {

std::int64_t Kernel::columns_held(std::int32_t) const { return 1; }

namespace {
// The fewest entries of a column a helper computes.
constexpr std::int32_t column_grain = 1024;
}  // namespace

// Neither list's length is checked: both must end in index -1 and ascend, or matches are missed.
// For (1, 2), (3, 4) against (3, 5), (7, 1), index 1 is skipped, 4 * 5 = 20 is added, and the end
// of the first list stops the merge with 7 unread.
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
    : Kernel(ViewKind::base, nullptr, l, places_in, source_in, params, context_in) {}

Kernel::Kernel(ViewKind kind, ViewArrays* arrays_in, std::int32_t l, const std::int32_t* places_in,
               const SampleSource* source_in, const TrainParams& params, const RunContext& context_in)
    : context(context_in),
      source(source_in),
      view_arrays(arrays_in ? arrays_in : &own_arrays),
      kernel_code(params.kernel_code),
      kernel_degree(params.kernel_degree),
      kernel_gamma(params.kernel_gamma),
      kernel_shift(params.kernel_shift) {
  // The matrix kernel leaves the pair function null, so pair_value must not be called for it;
  // fill_column tests for that code first.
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
  const bool norms = keeps_squared_norms(source, kernel_code);
  // Borrowed arrays are only checked, never resized, because their owner allocated them.
  if (!arrays_in)
    own_arrays.allocate(kind, l, norms);
  else if (!arrays_in->fits(kind, l, norms))
    fail("Pelvandor:internal", "A view of %d samples was given arrays of another kind or size.", static_cast<int>(l));
  places = view_arrays->places.data();
  squared_norms = view_arrays->squared_norms.data();
  if (l > 0) std::memcpy(places, places_in, static_cast<std::size_t>(l) * sizeof(Place));
  // The rows are copied from the places just stored, so row p and places[p] name the same sample
  // from the start. Their norms are built for rbf alone, and squared_norm must not be read for
  // other kernels.
  if (kernel_code != matrix && source && source->features) {
    // Column computations are the work of a feature problem, and they
    // share well: idle threads are welcome from the start.
    if (context.team && l >= 2 * column_grain) context.team->invite(l, l / column_grain);
    // With 5000 samples the invitation above asks with a count of 5000 / 1024 = 4; under 2048
    // samples none is made.
    rows = FeatureRows(*source->features, l, places, kernel_code == rbf, context.team);
    terms = rows.make_terms();
  } else if (norms) {
    // record(p) goes through places, which must therefore be filled before this loop.
    for (std::int32_t p = 0; p < l; ++p) squared_norms[p] = sparse_dot(record(p), record(p));
  }
}

Kernel::~Kernel() = default;

// Columns computed earlier keep their old order here; only the data that later fills read is
// exchanged.
void Kernel::swap_samples(std::int32_t i, std::int32_t j) {
  std::swap(places[i], places[j]);
  if (squared_norms) std::swap(squared_norms[i], squared_norms[j]);
  if (!rows.empty()) rows.swap(i, j);
}

// The first pointer must survive the second fetch, which the base columns_held of 1 does not
// promise, so a view that reuses its one buffer has to override this.
void Kernel::get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                             const float** column_j) {
  *column_i = get_column(i, len);
  *column_j = get_column(j, len);
}

// Works in place. For rbf with gamma 0.5, squared norms 4 and 9 and a dot product of 3, the
// argument is -0.5 * (13 - 6) = -3.5, and exp of that replaces the 3.
void values_from_dots(std::int32_t kernel_code, double gamma, double shift, double degree, double norm_i,
                      const FeatureRows& rows, std::int32_t first, double* dots, std::int32_t n) {
  switch (kernel_code) {
    case rbf:
      for (std::int32_t k = 0; k < n; ++k) dots[k] = rbf_argument(gamma, norm_i, rows.squared_norm(first + k), dots[k]);
      portable_exp_n(dots, dots, n);
      break;
    case polynomial:
      for (std::int32_t k = 0; k < n; ++k) dots[k] = scaled_dot(gamma, shift, dots[k]);
      portable_pow_n(dots, degree, dots, n);
      break;
    case sigmoid:
      for (std::int32_t k = 0; k < n; ++k) dots[k] = scaled_dot(gamma, shift, dots[k]);
      portable_tanh_n(dots, dots, n);
      break;
    default: break;
  }
}

namespace {

// Entries computed from feature rows per step of a run: the dot products
// of one step stay in the first level of the processor's cache.
constexpr std::int32_t feature_step = 256;

// out[j] = (float)(sign * signs[j] * K) for the entries [begin, end) (at
// most feature_step) whose dot products are dots[j - begin], which become
// the kernel values (values_from_dots) on the way.
template <int Code>
void finish_entries(double* dots, const FeatureRows& rows, std::int32_t i, const std::int8_t* signs, int sign,
                    double gamma, double shift, double degree, float* out, std::int32_t begin, std::int32_t end) {
  values_from_dots(Code, gamma, shift, degree, Code == rbf ? rows.squared_norm(i) : 0, rows, begin, dots,
                   end - begin);
  for (std::int32_t j = begin; j < end; ++j) {
    const double value = dots[j - begin];
    // The signs are multiplied in before the single rounding to float. With null signs the sign
    // argument is ignored as well.
    out[j] = signs ? static_cast<float>(sign * signs[j] * value) : static_cast<float>(value);
  }
}

using Finish = void (*)(double*, const FeatureRows&, std::int32_t, const std::int8_t*, int, double, double,
                        double, float*, std::int32_t, std::int32_t);

// The default serves linear; matrix does not get here, since its constructor path builds no rows.
Finish finish_for(std::int32_t code) {
  switch (code) {
    case polynomial: return finish_entries<polynomial>;
    case rbf: return finish_entries<rbf>;
    case sigmoid: return finish_entries<sigmoid>;
    default: return finish_entries<linear>;
  }
}

}  // namespace

void Kernel::fill_two_columns(std::int32_t i, std::int32_t j, const std::int8_t* signs, int sign_i, int sign_j,
                              float* out_i, float* out_j, std::int32_t start, std::int32_t end) {
  // This test comes before the profile counters because fill_column counts its own entries, which
  // would otherwise be counted twice.
  if (rows.empty()) {
    fill_column(i, signs, sign_i, out_i, start, end);
    fill_column(j, signs, sign_j, out_j, start, end);
    return;
  }
  PELVANDOR_PHASE(context.profile, phase_column_computation);
  PELVANDOR_COUNT(context.profile, computed_entries, 2 * (end - start));
  // Gathered once before the work is shared out; the members then only read the terms, while each
  // keeps its dot products on its own stack.
  rows.terms_of(i, j, terms);
  const Finish finish = finish_for(kernel_code);
  auto body = [&](int, std::int32_t b, std::int32_t e) {
    double dots_i[feature_step], dots_j[feature_step];
    for (std::int32_t s = b; s < e; s += feature_step) {
      // A share from 1000 to 1600 runs as 1000 to 1256, 1256 to 1512 and 1512 to 1600, so the
      // stack buffers never overflow.
      const std::int32_t t = e - s < feature_step ? e : s + feature_step;
      rows.dots2(terms, s, t, dots_i, dots_j);
      finish(dots_i, rows, i, signs, sign_i, kernel_gamma, kernel_shift, kernel_degree, out_i, s, t);
      finish(dots_j, rows, j, signs, sign_j, kernel_gamma, kernel_shift, kernel_degree, out_j, s, t);
    }
  };
  share_out(context.team, start, end, column_grain, body);
}

void Kernel::complete_pair(std::int32_t i, std::int32_t j, const std::int8_t* signs, int sign_i, int sign_j,
                           float* out_i, float* out_j, std::int32_t start_i, std::int32_t start_j,
                           std::int32_t len) {
  // One column is already complete, so there is no common stretch and at most one fill remains.
  if (start_i >= len || start_j >= len) {
    if (start_i < len) fill_column(i, signs, sign_i, out_i, start_i, len);
    if (start_j < len) fill_column(j, signs, sign_j, out_j, start_j, len);
    return;
  }
  // With starts 100 and 300 and len 1000, column i alone gets 100 to 299, then both get 300 to 999
  // together.
  const std::int32_t common = start_i > start_j ? start_i : start_j;
  if (start_i < common) fill_column(i, signs, sign_i, out_i, start_i, common);
  if (start_j < common) fill_column(j, signs, sign_j, out_j, start_j, common);
  fill_two_columns(i, j, signs, sign_i, sign_j, out_i, out_j, common, len);
}

void Kernel::fill_column(std::int32_t i, const std::int8_t* signs, int sign, float* out, std::int32_t start,
                         std::int32_t end) {
  PELVANDOR_PHASE(context.profile, phase_column_computation);
  PELVANDOR_COUNT(context.profile, computed_entries, end - start);
  if (!rows.empty()) {
    rows.terms_of(i, terms);
    const Finish finish = finish_for(kernel_code);
    auto body = [&](int, std::int32_t b, std::int32_t e) {
      double dots[feature_step];
      for (std::int32_t s = b; s < e; s += feature_step) {
        const std::int32_t t = e - s < feature_step ? e : s + feature_step;
        rows.dots(terms, s, t, dots);
        finish(dots, rows, i, signs, sign, kernel_gamma, kernel_shift, kernel_degree, out, s, t);
      }
    };
    share_out(context.team, start, end, column_grain, body);
    return;
  }
  auto body = [&](int, std::int32_t b, std::int32_t e) {
    // The Gram column is that of the sample at i, and places picks its rows, the same orientation
    // as gram_lookup(i, j).
    if (kernel_code == matrix) {
      fill_gram_column(source->gram, places[i], places, signs, sign, out, b, e);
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
  return polynomial_value(kernel_gamma, kernel_shift, kernel_degree, sparse_dot(record(i), record(j)));
}

// Valid only over records: with feature rows squared_norms is null and the norms live in the rows.
double Kernel::eval_rbf(std::int32_t i, std::int32_t j) const {
  return rbf_value(kernel_gamma, squared_norms[i], squared_norms[j], sparse_dot(record(i), record(j)));
}

double Kernel::eval_sigmoid(std::int32_t i, std::int32_t j) const {
  return sigmoid_value(kernel_gamma, kernel_shift, sparse_dot(record(i), record(j)));
}

}  // namespace pelvandor
