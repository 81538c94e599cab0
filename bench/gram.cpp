/*
 * Copies the chosen images into one contiguous block for the BLAS routine, and derives a gamma
 * from sampled distances. Entries of rows index the images directly and must be below their count.
 */
#include "gram.h"

#include <cstring>

#include "blas_gram.h"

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
  const std::size_t l = rows.size(), pixels = static_cast<std::size_t>(images.pixels);
  std::vector<float> points(l * pixels);
  for (std::size_t i = 0; i < l; ++i)
    std::memcpy(&points[i * pixels], &images.values[static_cast<std::size_t>(rows[i]) * pixels],
                pixels * sizeof(float));
  std::vector<double> gram(l * l);
  blas_gram::rbf_gram(points.data(), l, pixels, gamma, gram.data());
  return gram;
}

double typical_gamma(const Images& images, const std::vector<int>& rows) {
  double sum = 0;
  int n = 0;
  // Takes disjoint neighbours, (0, 1), (2, 3) and so on, up to 2000 pairs; an odd last row is left
  // out.
  for (std::size_t k = 0; k + 1 < rows.size() && n < 2000; k += 2, ++n) sum += squared_distance(images, rows[k], rows[k + 1]);
  // Two distances of 50 and 150 give 2 / 200 = 0.01. Fewer than two rows make no pair and give 1.
  return n ? n / sum : 1.0;
}

}  // namespace bench
