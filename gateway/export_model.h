// Writing a TrainedModel into the five output arrays. Works on plain arrays
// only; the entry creates the host matrices with the shapes given here.
#pragma once

#include <cstddef>

#include "common/allocation.h"
#include "common/records.h"

namespace pelvandor {

constexpr int output_count = 5;

struct OutputShape {
  std::size_t rows;
  std::size_t cols;
};

// Shapes of outputs 1..5 for a model with k classes and n support vectors:
// (k-1) x n, 1 x n, 1 x k(k-1)/2, 1 x k, 1 x k.
void output_shapes(const TrainedModel& model, OutputShape shapes[output_count]);

// Fills the five arrays, each exactly as large as its shape. Models without
// labels and per-class counts (one_class, epsilon_svr, nu_svr) get zeros in
// outputs 4 and 5.
void export_model(double* coefficients, double* positions, double* rhos, double* class_sv_counts,
                  double* class_labels, const TrainedModel& model);

// The five outputs in arrays of the core's allocator, shaped by
// output_shapes, for callers that read a model's outputs without a host;
// `what` names them in an allocation failure.
struct ModelOutputs {
  OutputShape shapes[output_count];
  Array<double> outputs[output_count];
};
ModelOutputs model_output_arrays(const TrainedModel& model, const char* what);

}  // namespace pelvandor
