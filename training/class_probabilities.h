// The class probabilities of a classification model fitted with
// probability information, computed here once for every route
// (pelvandor_predict through pelvandor_kernel_mex, pelvandor-predict), from
// IEEE basic operations and portable_exp alone, so that they are the same
// bits on every platform:
//  - each class pair's sigmoid at the sample's decision value f,
//    r = 1 / (1 + exp (f a + b)), clamped to [1e-7, 1 - 1e-7]: the
//    probability of the pair's first class (r_ji = 1 - r_ij);
//  - the coupling of the pairs into p minimising p'Qp / 2 subject to
//    sum (p) = 1, Q_tt the sum over s of r_st^2 and Q_ts = -r_st r_ts,
//    from its optimality conditions [Q e; e' 0] [p; b] = [0; 1].
// Two classes give [r, 1 - r] exactly, one class [1].
#pragma once

#include <cstddef>

namespace pelvandor {

constexpr double least_pair_probability = 1e-7;

double pair_probability(double f, double a, double b);

// The k class probabilities p from the pairs' r (k(k-1)/2 of them, in the
// pair order (0,1), (0,2), ..., (0,k-1), (1,2), ...). The (k+1) x (k+1)
// system is solved in one fixed order of operations: Gaussian elimination
// with partial pivoting on its rows, column by column (the pivot is the
// first row at or below the diagonal of largest magnitude; every row below
// it then loses factor = a_rc / a_cc times the pivot row, from column c on,
// and its right-hand side the same factor times the pivot's), then back
// substitution from the last row (the right-hand side minus the known
// terms in ascending column order, over the diagonal).
void couple(const double* r, std::size_t k, double* p);

// prob (m x k, column-major) from the decision values (m x k(k-1)/2,
// column-major, columns in pair order) and the pairs' sigmoids a and b.
void class_probabilities(const double* values, std::size_t m, std::size_t k, const double* a, const double* b,
                         double* prob);

}  // namespace pelvandor
