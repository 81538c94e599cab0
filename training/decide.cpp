/*
 * Turns a model and a kernel matrix of test samples against SVs into one label or value a sample.
 * Formulations from one_class upward need a single weighted sum less rho; the others sum once for
 * each pair of classes, collect votes and take the class with the most. The kernel holds m
 * consecutive values for each SV, in the same SV order as the coefficients.
 */
#include "training/decide.h"

#include <cstddef>
#include <vector>

#include "common/records.h"

namespace pelvandor {

namespace {

// acc(t) = acc(t) + row[s * stride] * K(t, s) for s in [first, last), in order.
void add_terms(const double* kernel, std::size_t m, const double* row, std::size_t stride, std::size_t first,
               std::size_t last, double* acc) {
  for (std::size_t s = first; s < last; ++s) {
    const double c = row[s * stride];
    const double* column = kernel + s * m;
    for (std::size_t t = 0; t < m; ++t) acc[t] = acc[t] + c * column[t];
  }
}

}  // namespace

void decide_labels(const ExportedModel& model, const double* kernel, std::int32_t m_count, double* labels) {
  const std::size_t m = m_count > 0 ? static_cast<std::size_t>(m_count) : 0;
  const std::size_t n = static_cast<std::size_t>(model.sv_count);
  std::vector<double> acc(m);
  if (model.formulation >= one_class) {
    add_terms(kernel, m, model.coefficients, 1, 0, n, acc.data());
    for (std::size_t t = 0; t < m; ++t) {
      const double v = acc[t] - model.rho[0];
      // A value of exactly 0, or NaN, falls to -1.
      labels[t] = model.formulation == one_class ? (v > 0 ? 1.0 : -1.0) : v;
    }
    return;
  }
  const std::size_t k = static_cast<std::size_t>(model.class_count);
  // One class has no pairs, so neither kernel nor rho is read.
  if (k == 1) {
    for (std::size_t t = 0; t < m; ++t) labels[t] = model.class_labels[0];
    return;
  }
  std::vector<std::size_t> start(k + 1, 0);  // SVs of class c: start[c] .. start[c + 1] - 1
  for (std::size_t c = 0; c < k; ++c) start[c + 1] = start[c] + static_cast<std::size_t>(model.class_sv_counts[c]);
  const std::size_t rows = k - 1;
  std::vector<std::int32_t> votes(m * k, 0);
  // Counts pairs in the order rho stores them: for k = 3, (0,1), (0,2), (1,2) use rho 0, 1, 2.
  std::size_t p = 0;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k; ++j, ++p) {
      // Class i's SVs carry their coefficient against class j in row j - 1,
      // class j's theirs against class i in row i.
      for (std::size_t t = 0; t < m; ++t) acc[t] = 0;
      // For k = 3 and the pair (0,2), class 0's SVs use row 1 and class 2's use row 0, with a
      // stride of 2.
      add_terms(kernel, m, model.coefficients + (j - 1), rows, start[i], start[i + 1], acc.data());
      add_terms(kernel, m, model.coefficients + i, rows, start[j], start[j + 1], acc.data());
      for (std::size_t t = 0; t < m; ++t) {
        const double v = acc[t] - model.rho[p];
        ++votes[t * k + (v > 0 ? i : j)];
      }
    }
  for (std::size_t t = 0; t < m; ++t) {
    std::size_t winner = 0;
    // The strict comparison leaves a tie with the earlier class: one vote each among three classes
    // gives class 0.
    for (std::size_t c = 1; c < k; ++c)
      if (votes[t * k + c] > votes[t * k + winner]) winner = c;
    labels[t] = model.class_labels[winner];
  }
}

}  // namespace pelvandor
