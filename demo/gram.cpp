#include "gram.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace demo {

namespace {

// Four running sums in a fixed order: the same bits on every build.
double squared_distance(const double* a, const double* b, std::size_t dims) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t d = 0;
  for (; d + 4 <= dims; d += 4) {
    const double e0 = a[d] - b[d], e1 = a[d + 1] - b[d + 1], e2 = a[d + 2] - b[d + 2], e3 = a[d + 3] - b[d + 3];
    s0 += e0 * e0;
    s1 += e1 * e1;
    s2 += e2 * e2;
    s3 += e3 * e3;
  }
  for (; d < dims; ++d) {
    const double e = a[d] - b[d];
    s0 += e * e;
  }
  return (s0 + s1) + (s2 + s3);
}

// Runs body(j) for j in [0, count) on a few threads, interleaved so that
// triangular work spreads evenly.
template <class Body>
void parallel_columns(std::size_t count, unsigned threads, Body body) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([=] {
      for (std::size_t j = t; j < count; j += threads) body(j);
    });
  for (std::thread& th : pool) th.join();
}

}  // namespace

std::vector<double> rbf_kernel(const std::vector<double>& a, std::size_t rows, const std::vector<double>& b,
                               std::size_t cols, std::size_t dims, double gamma, unsigned threads) {
  std::vector<double> k(rows * cols);
  parallel_columns(cols, threads, [&](std::size_t j) {
    for (std::size_t i = 0; i < rows; ++i)
      k[i + rows * j] = std::exp(-gamma * squared_distance(&a[i * dims], &b[j * dims], dims));
  });
  return k;
}

std::vector<double> rbf_gram(const std::vector<double>& x, std::size_t count, std::size_t dims, double gamma,
                             unsigned threads) {
  std::vector<double> k(count * count);
  parallel_columns(count, threads, [&](std::size_t j) {
    for (std::size_t i = 0; i <= j; ++i)
      k[i + count * j] = std::exp(-gamma * squared_distance(&x[i * dims], &x[j * dims], dims));
  });
  for (std::size_t j = 0; j < count; ++j)
    for (std::size_t i = j + 1; i < count; ++i) k[i + count * j] = k[j + count * i];
  return k;
}

}  // namespace demo
