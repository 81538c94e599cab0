// Class probabilities of a classification model fitted with probability
// information, as mfiles/pelvandor_predict.m computes them: each class
// pair's sigmoid at the sample's decision value, clamped, then coupled.
#pragma once

#include <cstddef>
#include <vector>

namespace frontend {

// r = 1 / (1 + exp (a f + b)), clamped to [1e-7, 1 - 1e-7]: the
// probability of the pair's first class.
double pair_probability(double f, double a, double b);

// The k class probabilities from the pairs' probabilities r (k(k-1)/2, in
// the pair order (0,1), (0,2), ..., (1,2), ...): p minimising p'Qp / 2
// subject to sum (p) = 1, Q_tt the sum over s of r_st^2 and Q_ts =
// -r_st r_ts (r_ts = 1 - r_st), from the optimality conditions
// [Q e; e' 0] [p; b] = [0; 1], solved by Gaussian elimination with partial
// pivoting. Two classes give [r, 1 - r] exactly; one class [1].
std::vector<double> couple(const std::vector<double>& r, std::size_t k);

// The m x k probabilities (column-major) from the m x k(k-1)/2 decision
// values and the pairs' sigmoids prob_a, prob_b.
std::vector<double> class_probabilities(const std::vector<double>& values, std::size_t m, std::size_t k,
                                        const double* prob_a, const double* prob_b);

}  // namespace frontend
