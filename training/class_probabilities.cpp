/*
 * Turns the decision values of class pairs into one probability per class, sample by sample. Each
 * sample's values pass through pair_probability into r, the coupling turns r into p, and p is
 * copied to that sample's row of the output. From three classes on, the samples share one set of
 * work arrays, which couple_with refills on every call.
 */
#include "training/class_probabilities.h"

#include <cmath>
#include <utility>

#include "common/allocation.h"
#include "common/portable_math.h"

namespace pelvandor {

namespace {

// The coupling's work arrays, for k >= 3 classes: R (k x k), the system A
// ((k+1) x (k+1), row-major) and its right-hand side x (k + 1).
struct CouplingWork {
  explicit CouplingWork(std::size_t k)
      : R(checked_product(k, k, "the coupling of class probabilities"), "the coupling of class probabilities"),
        A(checked_product(k + 1, k + 1, "the coupling of class probabilities"), "the coupling of class probabilities"),
        x(k + 1, "the coupling of class probabilities") {}
  Array<double> R, A, x;
};

// Needs k >= 3 and a w built for the same k; no state carries over from an earlier call.
void couple_with(const double* r, std::size_t k, CouplingWork& w, double* p) {
  double* R = w.R.data();
  double* A = w.A.data();
  double* x = w.x.data();
  // R(i, j) = r_ij, R(j, i) = 1 - r_ij, zero diagonal.
  for (std::size_t e = 0; e < k * k; ++e) R[e] = 0;
  std::size_t q = 0;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k; ++j, ++q) {
      // R is column-major, unlike A.
      R[i + k * j] = r[q];
      R[j + k * i] = 1 - r[q];
    }
  const std::size_t n = k + 1;
  for (std::size_t e = 0; e < n * n; ++e) A[e] = 0;
  for (std::size_t e = 0; e < n; ++e) x[e] = 0;
  for (std::size_t t = 0; t < k; ++t) {
    double diagonal = 0;
    for (std::size_t s = 0; s < k; ++s) diagonal += R[s + k * t] * R[s + k * t];
    // With k = 3 and every r at 0.5, the diagonal is 0.5 and the other entries -0.25, which gives
    // p = 1/3 each.
    for (std::size_t s = 0; s < k; ++s) A[t * n + s] = s == t ? diagonal : -(R[s + k * t] * R[t + k * s]);
    A[t * n + k] = 1;
    A[k * n + t] = 1;
  }
  x[k] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    // Row exchanges are needed because the bottom right entry of A starts at zero.
    std::size_t pivot = c;
    for (std::size_t row = c + 1; row < n; ++row)
      if (std::fabs(A[row * n + c]) > std::fabs(A[pivot * n + c])) pivot = row;
    if (pivot != c) {
      for (std::size_t col = 0; col < n; ++col) std::swap(A[c * n + col], A[pivot * n + col]);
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
    // Solved in place: entries of x after c already hold solutions, those before it still
    // right-hand sides.
    x[c] = sum / A[c * n + c];
  }
  // The last unknown, x[k], is the constraint's multiplier and is dropped.
  for (std::size_t t = 0; t < k; ++t) p[t] = x[t];
}

}  // namespace

double pair_probability(double f, double a, double b) {
  const double r = 1 / (1 + portable_exp(f * a + b));
  const double low = least_pair_probability, high = 1 - least_pair_probability;
  // A NaN fails both comparisons and is returned unchanged.
  return r < low ? low : r > high ? high : r;
}

void couple(const double* r, std::size_t k, double* p) {
  // One class never reads r, and k = 0 writes nothing.
  if (k == 1) {
    p[0] = 1;
  } else if (k == 2) {
    p[0] = r[0];
    p[1] = 1 - r[0];
  } else if (k > 2) {
    CouplingWork work(k);
    couple_with(r, k, work, p);
  }
}

void class_probabilities(const double* values, std::size_t m, std::size_t k, const double* a, const double* b,
                         double* prob) {
  if (k == 0 || m == 0) return;
  const std::size_t pairs = k * (k - 1) / 2;
  Array<double> r(pairs, "the pairs' probabilities"), p(k, "the class probabilities");
  // Up to two classes go through couple, which needs no work arrays, so the size is 0.
  CouplingWork work(k > 2 ? k : 0);
  for (std::size_t t = 0; t < m; ++t) {
    // Neighbouring pairs of a sample lie m apart: with m = 4, sample 1 reads entries 1, 5, 9.
    for (std::size_t q = 0; q < pairs; ++q) r[q] = pair_probability(values[t + m * q], a[q], b[q]);
    if (k > 2)
      couple_with(r.data(), k, work, p.data());
    else
      couple(r.data(), k, p.data());
    for (std::size_t c = 0; c < k; ++c) prob[t + m * c] = p[c];
  }
}

}  // namespace pelvandor
