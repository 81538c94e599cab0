// Kernel values between two sets of feature rows, K(t, s) = k(a_t, b_s),
// by the formulas training uses (the same dot products in ascending feature
// order, the same squared norms), so that a prediction sees the very values
// a model was trained on. Used to evaluate a model on test samples: a holds
// the test rows, b the support vectors.
#pragma once

#include <cstdint>

#include "common/records.h"

namespace pelvandor {

class WorkerPool;

struct KernelFormula {
  std::int32_t code;  // linear, polynomial, rbf or sigmoid
  double degree;
  double gamma;
  double coef0;
};

class FeatureRows;
struct RowTerms;

// out[s] = k(row t of a_rows, row s of b_rows) for every row s of b_rows;
// `terms` is room from a_rows.make_terms().
void kernel_row(const FeatureRows& a_rows, std::int32_t t, const FeatureRows& b_rows, const KernelFormula& formula,
                RowTerms& terms, double* out);

// out: a.rows x b.rows, column-major. a and b have as many columns; both
// have fits_float set as their scans found. Shared out to the pool's
// threads by blocks of rows of a.
void kernel_matrix(const FeatureMatrix& a, const FeatureMatrix& b, const KernelFormula& formula, double* out,
                   WorkerPool& pool);

}  // namespace pelvandor
