// The two-dimensional half of the demo: three classes of points in the
// plane (two interleaved half-moons and a blob), and a picture of the
// decision regions a model draws on them.
#pragma once

#include <string>

namespace demo {

// Writes FILE with K, y, params (c_svc), the points X (l x 2) and gamma.
void write_toy_problem(const std::string& file);

// Colours the plane by the predicted class, draws the training points and
// circles the support vectors; writes a PNG.
void plot_toy_model(const std::string& problem, const std::string& model, const std::string& png);

}  // namespace demo
