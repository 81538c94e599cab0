#include "gram.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace bench {

namespace {
double squared_distance(const Images& im, int a, int b) {
  const float* x = &im.values[static_cast<std::size_t>(a) * im.pixels];
  const float* z = &im.values[static_cast<std::size_t>(b) * im.pixels];
  double s = 0;
  for (int k = 0; k < im.pixels; ++k) {
    const double d = static_cast<double>(x[k]) - z[k];
    s += d * d;
  }
  return s;
}
}  // namespace

std::vector<double> rbf_gram(const Images& images, const std::vector<int>& rows, double gamma) {
  const std::size_t l = rows.size();
  std::vector<double> gram(l * l);
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      for (std::size_t j = w; j < l; j += workers)
        for (std::size_t i = 0; i <= j; ++i) {
          const double v = std::exp(-gamma * squared_distance(images, rows[i], rows[j]));
          gram[j * l + i] = v;
          gram[i * l + j] = v;
        }
    });
  }
  for (auto& t : pool) t.join();
  return gram;
}

double typical_gamma(const Images& images, const std::vector<int>& rows) {
  double sum = 0;
  int n = 0;
  for (std::size_t k = 0; k + 1 < rows.size() && n < 2000; k += 2, ++n) sum += squared_distance(images, rows[k], rows[k + 1]);
  return n ? n / sum : 1.0;
}

}  // namespace bench
