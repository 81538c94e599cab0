/*
 * Evaluates the kernel between two feature sets directly, with no column cache. kernel_matrix
 * wraps both sets as rows in their given order, cuts the rows of a into blocks and runs one task
 * per block on the pool. Each task owns its terms and row buffer, calls kernel_row for one row at
 * a time and scatters the result into the column-major output, where no two tasks write the same
 * entry.
 */
#include "kernel/kernel_matrix.h"

#include "common/allocation.h"
#include "common/worker_pool.h"
#include "kernel/feature_rows.h"
#include "kernel/kernel.h"

namespace pelvandor {

namespace {

// Rows of a per task: enough to keep a thread busy, few enough to share
// a small test set out.
constexpr std::int32_t rows_per_task = 16;

Array<std::int32_t> first_places(std::int32_t n) {
  Array<std::int32_t> places(static_cast<std::size_t>(n), "kernel matrix places");
  for (std::int32_t p = 0; p < n; ++p) places[p] = p;
  return places;
}

}  // namespace

void kernel_row(const FeatureRows& a_rows, std::int32_t t, const FeatureRows& b_rows, const KernelFormula& formula,
                RowTerms& terms, double* out) {
  const std::int32_t n = b_rows.samples();
  a_rows.terms_of(t, terms);
  // out first receives the dot products, which values_from_dots then turns into kernel values in
  // place, so the order of these calls matters.
  b_rows.dots(terms, 0, n, out);
  values_from_dots(formula.code, formula.gamma, formula.coef0, formula.degree,
                   formula.code == rbf ? a_rows.squared_norm(t) : 0, b_rows, 0, out, n);
}

void kernel_matrix(const FeatureMatrix& a, const FeatureMatrix& b, const KernelFormula& formula, double* out,
                   WorkerPool& pool) {
  const std::int32_t m = a.rows, n = b.rows;
  if (m == 0 || n == 0) return;
  const bool norms = formula.code == rbf;
  const Array<std::int32_t> a_places = first_places(m), b_places = first_places(n);
  const FeatureRows a_rows(a, m, a_places.data(), norms, nullptr);
  const FeatureRows b_rows(b, n, b_places.data(), norms, nullptr);
  // Rounds up so that a short last block gets a task: m = 35 gives (35 + 15) / 16 = 3 tasks, the
  // last with rows 32 to 34.
  const std::size_t tasks = (static_cast<std::size_t>(m) + rows_per_task - 1) / rows_per_task;
  const std::size_t mn = static_cast<std::size_t>(m);
  auto task = [&](std::size_t k, Team&) {
    RowTerms terms = a_rows.make_terms();
    Array<double> dots(static_cast<std::size_t>(n), "kernel matrix row");
    const std::int32_t first = static_cast<std::int32_t>(k) * rows_per_task;
    const std::int32_t last = first + rows_per_task < m ? first + rows_per_task : m;
    for (std::int32_t t = first; t < last; ++t) {
      kernel_row(a_rows, t, b_rows, formula, terms, dots.data());
      for (std::int32_t s = 0; s < n; ++s) out[static_cast<std::size_t>(s) * mn + static_cast<std::size_t>(t)] = dots[s];
    }
  };
  pool.run(tasks, task);
}

}  // namespace pelvandor
