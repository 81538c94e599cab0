#include "gateway/gram_scan.h"

#include <cmath>
#include <vector>

#include "common/error.h"
#include "kernel/gram_column.h"

namespace pelvandor {

namespace {

// The first unfit value of columns [first, last), as a storage position, or
// `none`.
template <class Element>
std::size_t scan_columns(const Element* data, std::size_t leading, std::size_t rows, std::size_t first,
                         std::size_t last, std::size_t none) {
  for (std::size_t c = first; c < last; ++c) {
    const Element* column = data + c * leading;
    // The common case, every value fits, is one branch-free pass per column.
    bool all_fit = true;
    for (std::size_t r = 0; r < rows; ++r) all_fit &= gram_value_fits(static_cast<double>(column[r]));
    if (all_fit) continue;
    for (std::size_t r = 0; r < rows; ++r)
      if (!gram_value_fits(static_cast<double>(column[r]))) return c * rows + r;
  }
  return none;
}

}  // namespace

std::size_t find_unfit_gram_value(const GramMatrix& gram, std::size_t l, WorkerPool& pool) {
  const std::size_t none = l * l;
  if (l == 0) return none;
  // Runs of whole columns, a few million values each.
  const std::size_t columns_per_task = l >= (std::size_t{1} << 22) ? 1 : ((std::size_t{1} << 22) + l - 1) / l;
  const std::size_t tasks = (l + columns_per_task - 1) / columns_per_task;
  std::vector<std::size_t> found(tasks, none);
  auto scan = [&](std::size_t k, Team&) {
    const std::size_t first = k * columns_per_task;
    const std::size_t last = first + columns_per_task < l ? first + columns_per_task : l;
    found[k] = gram.element == gram_single
                   ? scan_columns(static_cast<const float*>(gram.data), gram.leading, l, first, last, none)
                   : scan_columns(static_cast<const double*>(gram.data), gram.leading, l, first, last, none);
  };
  pool.run(tasks, scan);
  for (std::size_t e : found)
    if (e != none) return e;  // runs are in storage order: the first found is the first
  return none;
}

void check_gram_values(const GramMatrix& gram, std::size_t l, WorkerPool& pool) {
  const std::size_t e = find_unfit_gram_value(gram, l, pool);
  if (e == l * l) return;
  const std::size_t row = e % l, col = e / l;
  const double value = gram_value(gram, row, col);
  if (!std::isfinite(value))
    fail("Pelvandor:gramNotFinite",
         "The Gram matrix (input 1) holds %g at row %zu, column %zu; every kernel value must be finite.", value,
         row + 1, col + 1);
  fail("Pelvandor:gramRange",
       "The Gram matrix (input 1) holds %g at row %zu, column %zu; kernel values are held in single precision and "
       "must lie within +-8.5e37, a quarter of the largest float (rescale the kernel).",
       value, row + 1, col + 1);
}

}  // namespace pelvandor
