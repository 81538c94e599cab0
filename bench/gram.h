// RBF Gram matrices of image subsets, computed through the BLAS
// (demo/blas_gram.h) on all cores.
#pragma once

#include <vector>

#include "fashion_mnist.h"

namespace bench {

// Column-major l x l matrix exp(-gamma |x_i - x_j|^2) over the images at
// `rows` of `images`.
std::vector<double> rbf_gram(const Images& images, const std::vector<int>& rows, double gamma);

// 1 / mean squared distance over a sample of pairs: a usual gamma.
double typical_gamma(const Images& images, const std::vector<int>& rows);

}  // namespace bench
