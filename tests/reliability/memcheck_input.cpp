// Writes the MAT-file that scripts/test-sanitizers.sh trains on with
// pelvandor-train under Valgrind: a 3-class problem of 12 samples (K, y,
// params), small enough for memcheck's pace.
//
//   pelvandor_memcheck_input OUTPUT.mat
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "mat_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.mat\n", argv[0]);
    return 2;
  }
  const std::size_t l = 12;
  std::vector<double> x(l), gram(l * l), y(l), params(11, 0.0);
  for (std::size_t i = 0; i < l; ++i) {
    x[i] = static_cast<double>(i % 3) + 0.1 * static_cast<double>(i);
    y[i] = static_cast<double>(i % 3 + 1);
  }
  for (std::size_t j = 0; j < l; ++j)
    for (std::size_t i = 0; i < l; ++i) gram[j * l + i] = std::exp(-(x[i] - x[j]) * (x[i] - x[j]));
  params[4] = 1;      // C
  params[5] = 10;     // cache MB
  params[6] = 0.001;  // tolerance
  params[10] = 1;     // shrinking; formulation 0 (c_svc)
  try {
    frontend::MatWriter out(argv[1]);
    out.write("K", l, l, gram.data());
    out.write("y", l, 1, y.data());
    out.write("params", 1, params.size(), params.data());
    out.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
