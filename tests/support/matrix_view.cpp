/*
 * Provides reference answers for the solver tests by brute force. exact_box_qp tries each
 * assignment of variables to a bound or to the free set, lets solve find the free values, drops
 * infeasible candidates and keeps the one with the lowest objective. Matrices passed in are
 * column-major, while the systems given to solve are vectors of rows.
 */
#include "support/matrix_view.h"

#include <cmath>

namespace fixtures {

// The product is formed in double and narrowed once, so each element is rounded to float a single
// time.
std::vector<float> signed_q(const std::vector<double>& gram, const std::vector<std::int8_t>& y) {
  const std::size_t n = y.size();
  std::vector<float> q(n * n);
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = 0; r < n; ++r) q[c * n + r] = static_cast<float>(y[r] * y[c] * gram[c * n + r]);
  return q;
}

double objective(const std::vector<double>& q, const std::vector<double>& p, const std::vector<double>& alpha) {
  const std::size_t n = p.size();
  double value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double qa = 0;
    for (std::size_t j = 0; j < n; ++j) qa += q[j * n + i] * alpha[j];
    // Adding p[i] to half of (Q alpha)_i gives both terms of the objective in one pass.
    value += alpha[i] * (0.5 * qa + p[i]);
  }
  return value;
}

namespace {

// Solves A x = b in place by Gaussian elimination with partial pivoting;
// false when A is (numerically) singular.
bool solve(std::vector<std::vector<double>> a, std::vector<double> b, std::vector<double>& x) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // The limit is absolute, not relative to the size of the matrix entries.
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  x.assign(n, 0);
  // The index is unsigned, so it is tested before it is decremented: r runs from n - 1 down to 0.
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return true;
}

}  // namespace

ExactSolution exact_box_qp(const std::vector<double>& q, const std::vector<double>& p,
                           const std::vector<std::vector<double>>& equalities, const std::vector<double>& rhs,
                           const std::vector<double>& upper) {
  const std::size_t n = p.size();
  const std::size_t m = equalities.size();
  ExactSolution best;
  std::size_t assignments = 1;
  // There are 3^n assignments, 6561 for n = 8, each with its own linear system; this is what
  // limits n.
  for (std::size_t t = 0; t < n; ++t) assignments *= 3;
  for (std::size_t code = 0; code < assignments; ++code) {
    std::vector<int> state(n);  // 0 lower, 1 upper, 2 free
    // The base-3 digits of code are the states, lowest digit first: with n = 2, code 5 gives {2,
    // 1}, so variable 0 is free and variable 1 is at its upper bound.
    std::size_t rest = code;
    for (std::size_t t = 0; t < n; ++t) {
      state[t] = static_cast<int>(rest % 3);
      rest /= 3;
    }
    std::vector<double> alpha(n, 0);
    std::vector<std::size_t> free;
    for (std::size_t t = 0; t < n; ++t) {
      if (state[t] == 1) alpha[t] = upper[t];
      if (state[t] == 2) free.push_back(t);
    }
    const std::size_t f = free.size();
    // KKT system of the free variables with the multipliers of the
    // equalities: [Q_FF A_F'; A_F 0] [a_F; mu] = [-p_F - Q_FB a_B; rhs - A_B a_B].
    std::vector<std::vector<double>> system(f + m, std::vector<double>(f + m, 0));
    std::vector<double> right(f + m, 0);
    for (std::size_t r = 0; r < f; ++r) {
      const std::size_t i = free[r];
      for (std::size_t c = 0; c < f; ++c) system[r][c] = q[free[c] * n + i];
      for (std::size_t e = 0; e < m; ++e) system[r][f + e] = equalities[e][i];
      double s = -p[i];
      for (std::size_t j = 0; j < n; ++j)
        if (state[j] != 2) s -= q[j * n + i] * alpha[j];
      right[r] = s;
    }
    for (std::size_t e = 0; e < m; ++e) {
      for (std::size_t c = 0; c < f; ++c) system[f + e][c] = equalities[e][free[c]];
      double s = rhs[e];
      for (std::size_t j = 0; j < n; ++j)
        if (state[j] != 2) s -= equalities[e][j] * alpha[j];
      right[f + e] = s;
    }
    std::vector<double> x;
    if (f + m > 0) {
      if (f == 0) {
        // With nothing free the equalities have no unknown left and can only be checked. The
        // matrix would be all zeros here, so solve would reject even an assignment that satisfies
        // them.
        bool holds = true;
        for (std::size_t e = 0; e < m; ++e) holds = holds && std::fabs(right[f + e]) < 1e-9;
        if (!holds) continue;
      } else if (!solve(system, right, x)) {
        continue;
      }
    }
    bool feasible = true;
    // Only the first f entries of x are variables; the m after them are multipliers. The small
    // slack keeps solutions that rounding has pushed just past a bound.
    for (std::size_t r = 0; r < f; ++r) {
      alpha[free[r]] = x[r];
      feasible = feasible && x[r] >= -1e-12 && x[r] <= upper[free[r]] + 1e-12;
    }
    if (!feasible) continue;
    const double value = objective(q, p, alpha);
    if (!best.found || value < best.objective) {
      best.found = true;
      best.objective = value;
      best.alpha = alpha;
    }
  }
  return best;
}

}  // namespace fixtures
