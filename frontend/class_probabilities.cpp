/*
 * Turns a model's pairwise decision values into class probabilities, one sample at a time. Each
 * pair's value passes through its sigmoid, and couple then solves a small linear system that
 * reconciles the pair results into one vector summing to 1. Matrices at the interface and R are
 * column-major, while the system A is row-major.
 */
#include "class_probabilities.h"

#include <cmath>
#include <utility>

namespace frontend {

double pair_probability(double f, double a, double b) {
  const double r = 1 / (1 + std::exp(f * a + b));
  // The clamp keeps every pair probability off exact 0 and 1. A NaN fails both comparisons and
  // comes back as NaN.
  const double low = 1e-7, high = 1 - 1e-7;
  return r < low ? low : r > high ? high : r;
}

std::vector<double> couple(const std::vector<double>& r, std::size_t k) {
  if (k == 1) return {1.0};
  if (k == 2) return {r[0], 1 - r[0]};
  // R(i, j) = r_ij, R(j, i) = 1 - r_ij, zero diagonal.
  std::vector<double> R(k * k, 0.0);
  // p walks r in pair order; for k = 3, r[0], r[1], r[2] fill (0,1), (0,2), (1,2).
  std::size_t p = 0;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k; ++j, ++p) {
      R[i + k * j] = r[p];
      R[j + k * i] = 1 - r[p];
    }
  // The (k+1) x (k+1) system, row-major in A, the right-hand side in x.
  const std::size_t n = k + 1;
  std::vector<double> A(n * n, 0.0), x(n, 0.0);
  for (std::size_t t = 0; t < k; ++t) {
    double diagonal = 0;
    for (std::size_t s = 0; s < k; ++s) diagonal += R[s + k * t] * R[s + k * t];
    for (std::size_t s = 0; s < k; ++s) A[t * n + s] = s == t ? diagonal : -(R[s + k * t] * R[t + k * s]);
    A[t * n + k] = 1;
    A[k * n + t] = 1;
  }
  x[k] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t row = c + 1; row < n; ++row)
      if (std::fabs(A[row * n + c]) > std::fabs(A[pivot * n + c])) pivot = row;
    if (pivot != c) {
      for (std::size_t col = 0; col < n; ++col) std::swap(A[c * n + col], A[pivot * n + col]);
      // The right-hand side must follow its row.
      std::swap(x[c], x[pivot]);
    }
    for (std::size_t row = c + 1; row < n; ++row) {
      const double factor = A[row * n + c] / A[c * n + c];
      for (std::size_t col = c; col < n; ++col) A[row * n + col] -= factor * A[c * n + col];
      x[row] -= factor * x[c];
    }
  }
  for (std::size_t c = n; c-- > 0;) {
    double sum = x[c];
    for (std::size_t col = c + 1; col < n; ++col) sum -= A[c * n + col] * x[col];
    // Going upwards, every x[col] with col > c is already solved.
    x[c] = sum / A[c * n + c];
  }
  // Drops the multiplier of the sum constraint, leaving the k probabilities.
  x.resize(k);
  return x;
}

std::vector<double> class_probabilities(const std::vector<double>& values, std::size_t m, std::size_t k,
                                        const double* prob_a, const double* prob_b) {
  const std::size_t pairs = k * (k - 1) / 2;
  std::vector<double> prob(m * k), r(pairs);
  for (std::size_t t = 0; t < m; ++t) {
    for (std::size_t p = 0; p < pairs; ++p) r[p] = pair_probability(values[t + m * p], prob_a[p], prob_b[p]);
    const std::vector<double> q = couple(r, k);
    for (std::size_t c = 0; c < k; ++c) prob[t + m * c] = q[c];
  }
  return prob;
}

}  // namespace frontend
