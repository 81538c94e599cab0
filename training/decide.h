// The predictions of a trained model from the kernel values between test
// samples and its support vectors, by the rules pelvandor_predict applies in
// M, operation for operation, so that both give the same bits: each decision
// value is summed in support-vector order (acc = acc + coef(s) * K(t, s)),
// then rho is subtracted; classification votes one against one (a value
// > 0 for the pair's first class, otherwise the second) and a tie goes to
// the class listed first.
#pragma once

#include <cstdint>

namespace pelvandor {

// The model as its five exported arrays (gateway/export_model.h):
// coefficients (k-1) x n column-major (1 x n for the single-function
// formulations), rho, class_sv_counts and class_labels (k of each;
// unread for the single-function formulations).
struct ExportedModel {
  std::int32_t formulation;  // Formulation
  std::int32_t class_count;  // k
  std::int32_t sv_count;     // n
  const double* coefficients;
  const double* rho;
  const double* class_sv_counts;
  const double* class_labels;
};

// kernel: m x n, column-major, K(t, s) = k(test t, support vector s).
// labels: m predictions (the class label, +1 / -1 for one_class, or the
// regression value).
void decide_labels(const ExportedModel& model, const double* kernel, std::int32_t m, double* labels);

}  // namespace pelvandor
