// RBF kernel matrices, exp(-gamma |a - b|^2), between sets of points stored
// point after point (dims values each), computed through the BLAS
// (blas_gram.h).
#pragma once

#include <cstddef>
#include <vector>

namespace demo {

// The rows x cols matrix (column-major) between points a (rows of them) and
// points b (cols of them). `threads` run the exponentials (0: every CPU);
// the matrix products run on the BLAS's own threads.
std::vector<double> rbf_kernel(const std::vector<double>& a, std::size_t rows, const std::vector<double>& b,
                               std::size_t cols, std::size_t dims, double gamma, unsigned threads = 0);

// The symmetric Gram matrix of one set, computing each pair once.
std::vector<double> rbf_gram(const std::vector<double>& x, std::size_t count, std::size_t dims, double gamma,
                             unsigned threads = 0);

}  // namespace demo
