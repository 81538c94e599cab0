/*
 * Times an imitation of solver passes on made-up data. Each pass updates the gradient from two
 * columns and scans it for a pair, and that pair picks the columns of the next pass, so the passes
 * form one chain.
 */
#include "floor.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

double floor_ns_per_entry(int active, std::int64_t passes, int columns) {
  if (active <= 0 || passes <= 0) return 0;
  std::vector<float> pool(static_cast<std::size_t>(active) * columns);
  for (std::size_t k = 0; k < pool.size(); ++k) pool[k] = static_cast<float>((k * 2654435761u) % 1000) / 1000.0f;
  std::vector<double> grad(static_cast<std::size_t>(active), -1.0);
  std::vector<signed char> y(static_cast<std::size_t>(active));
  for (int t = 0; t < active; ++t) y[t] = (t & 1) ? 1 : -1;
  volatile int sink = 0;
  const auto start = std::chrono::steady_clock::now();
  int i = 0, j = 1;
  for (std::int64_t p = 0; p < passes; ++p) {
    const float* ci = &pool[static_cast<std::size_t>(i % columns) * active];
    const float* cj = &pool[static_cast<std::size_t>(j % columns) * active];
    const double di = 1e-9, dj = -1e-9;
    for (int t = 0; t < active; ++t) grad[t] += (ci[t] * di + cj[t] * dj);
    double up = -1e300, low = -1e300;
    int bi = 0, bj = 0;
    for (int t = 0; t < active; ++t) {
      // One scan finds both ends: up keeps the largest score and low the largest negated one. At a
      // gradient of -1, y = 1 scores 1 and y = -1 scores -1.
      const double score = -y[t] * grad[t];
      if (score > up) {
        up = score;
        bi = t;
      }
      if (-score > low) {
        low = -score;
        bj = t;
      }
    }
    // Adding p moves through the pool even if the same index wins again: bi = 5 leads to column 5
    // after pass 0 and 6 after pass 1.
    i = bi + static_cast<int>(p);
    j = bj + 1;
  }
  sink = i + j;
  (void)sink;
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return ns / (static_cast<double>(passes) * active);
}

}  // namespace bench
