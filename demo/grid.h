// The grid search of the demo: cross-validated accuracy of c_svc with the
// RBF kernel over a grid of C and gamma on a Fashion-MNIST subset, drawn as
// a heat map.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace demo {

struct GridOptions {
  std::string data = "/usr/share/datasets/fashion-mnist";
  std::size_t images = 2000;  // the first images of the training file, as many of each class
  std::size_t folds = 5;
  std::vector<double> C = {0.25, 1, 4, 16, 64, 256, 1024};
  // gamma = factor / (784 * pixel variance), the demo's gamma times these.
  std::vector<double> gamma_factors = {0.125, 0.25, 0.5, 1, 2, 4, 8};
  double cache_mb = 200;
};

struct GridResult {
  std::vector<double> C, gamma;
  std::vector<double> accuracy;  // accuracy[g * C.size() + c], cross-validated
  std::size_t best = 0;          // index into accuracy
  std::size_t images = 0, folds = 0;
  double seconds = 0;            // the cross-validations, Gram matrices included
};

// Runs the grid, one Gram matrix a gamma (demo::rbf_gram) and one
// cross-validation (frontend::cross_validate) a cell; the module's lines
// go to `log`. The best cell is the first highest accuracy, C before gamma
// in increasing order. Prints a line a gamma and the best cell.
GridResult grid_search(const GridOptions& options, const std::string& log);

// The heat map: gamma up, C to the right, each cell's accuracy written in
// it, the best cell framed and named under the map, a colour scale.
void draw_grid(const GridResult& result, const std::string& png);

}  // namespace demo
