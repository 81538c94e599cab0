/*
 * Flattens a trained model into five arrays of doubles in the host's column-major layout.
 * output_shapes gives the sizes, and export_model then fills arrays of those sizes without
 * checking bounds, so the two must agree. model_output_arrays runs both steps over arrays it
 * allocates itself.
 */
#include "gateway/export_model.h"

#include "common/release_model.h"

namespace pelvandor {

namespace {
// One rho per unordered pair of classes: 3 classes give 3, and 0 or 1 class gives 0. Testing the
// sign before the cast keeps a negative k from becoming a huge size.
std::size_t pair_count(std::int32_t k) {
  const std::size_t kn = k > 0 ? static_cast<std::size_t>(k) : 0;
  return kn > 1 ? kn * (kn - 1) / 2 : 0;
}
}  // namespace

void output_shapes(const TrainedModel& model, OutputShape shapes[output_count]) {
  const std::int32_t k = model_class_count(model);
  const std::size_t n = static_cast<std::size_t>(model_sv_count(model));
  const std::size_t kn = static_cast<std::size_t>(k);
  shapes[0] = {k > 1 ? kn - 1 : 0, k > 1 ? n : 0};
  shapes[1] = {1, n};
  shapes[2] = {1, pair_count(k)};
  shapes[3] = {1, kn};
  shapes[4] = {1, kn};
}

void export_model(double* coefficients, double* positions, double* rhos, double* class_sv_counts,
                  double* class_labels, const TrainedModel& model) {
  const std::int32_t k = model.class_count;
  const std::int32_t n = model.sv_count;
  for (std::int32_t c = 0; c < k; ++c) {
    const bool has_classes = model.class_labels && model.class_sv_counts;
    class_sv_counts[c] = has_classes ? model.class_sv_counts[c] : 0.0;
    class_labels[c] = has_classes ? model.class_labels[c] : 0.0;
  }
  const std::size_t pairs = pair_count(k);
  for (std::size_t m = 0; m < pairs; ++m) rhos[m] = model.rho_list[m];
  for (std::int32_t s = 0; s < n; ++s) positions[s] = static_cast<double>(model.support_vectors[s]);
  // The class index runs fastest, so each support vector fills one column: with k = 3,
  // coefficients[1][2] lands at element 2 * 2 + 1 = 5.
  std::size_t w = 0;
  for (std::int32_t s = 0; s < n; ++s)
    for (std::int32_t r = 0; r < k - 1; ++r) coefficients[w++] = model.coefficients[r][s];
}

ModelOutputs model_output_arrays(const TrainedModel& model, const char* what) {
  ModelOutputs e;
  output_shapes(model, e.shapes);
  for (int k = 0; k < output_count; ++k)
    e.outputs[k] = Array<double>(checked_product(e.shapes[k].rows, e.shapes[k].cols, what), what);
  export_model(e.outputs[0].data(), e.outputs[1].data(), e.outputs[2].data(), e.outputs[3].data(),
               e.outputs[4].data(), model);
  return e;
}

}  // namespace pelvandor
