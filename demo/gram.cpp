/*
 * Computes RBF kernel matrices by checking the point arrays, allocating the result and handing raw
 * pointers to blas_gram. The two functions differ in that one takes two sets of points and the
 * other a single set paired with itself.
 */
#include "gram.h"

#include <stdexcept>

#include "blas_gram.h"

namespace demo {

namespace {

void require_points(const std::vector<double>& x, std::size_t count, std::size_t dims) {
  // blas_gram gets bare pointers without lengths, so a short array must be caught here. Surplus
  // values are allowed and ignored.
  if (x.size() < count * dims)
    throw std::invalid_argument("fewer point values than the kernel matrix needs");
}

}  // namespace

std::vector<double> rbf_kernel(const std::vector<double>& a, std::size_t rows, const std::vector<double>& b,
                               std::size_t cols, std::size_t dims, double gamma, unsigned threads) {
  require_points(a, rows, dims);
  require_points(b, cols, dims);
  std::vector<double> k(rows * cols);
  blas_gram::Options options;
  options.threads = threads;
  blas_gram::rbf_kernel(a.data(), rows, b.data(), cols, dims, gamma, k.data(), options);
  return k;
}

std::vector<double> rbf_gram(const std::vector<double>& x, std::size_t count, std::size_t dims, double gamma,
                             unsigned threads) {
  require_points(x, count, dims);
  std::vector<double> k(count * count);
  blas_gram::Options options;
  options.threads = threads;
  blas_gram::rbf_gram(x.data(), count, dims, gamma, k.data(), options);
  return k;
}

}  // namespace demo
