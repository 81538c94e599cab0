// The check of every Gram value, in a pass of its own over the host's
// matrix, before training reads any of it.
#pragma once

#include <cstddef>

#include "common/records.h"
#include "common/worker_pool.h"

namespace pelvandor {

// Kernel values are held in single precision, and the curvature of a pair,
// K_ii + K_jj +- 2 K_ij, is held in single precision too: a Gram value must
// be finite and at most a quarter of the largest float in magnitude (beyond
// that the curvature overflows, the solver's steps vanish and it runs to its
// pass limit).
constexpr double gram_value_limit = 3.4028234663852886e38 / 4;  // FLT_MAX / 4, exact
inline bool gram_value_fits(double value) { return value >= -gram_value_limit && value <= gram_value_limit; }

// The storage position (column * l + row) of the first value of the l x l
// matrix that does not fit, or l * l when all do. Every value is read once;
// large matrices are shared out to the pool's threads by columns.
std::size_t find_unfit_gram_value(const GramMatrix& gram, std::size_t l, WorkerPool& pool);

// Throws for the first value that does not fit, if any:
// "Pelvandor:gramNotFinite" for NaN and infinities, "Pelvandor:gramRange"
// for finite values beyond the limit, naming its row and column.
void check_gram_values(const GramMatrix& gram, std::size_t l, WorkerPool& pool);

}  // namespace pelvandor
