/*
 * Checks host matrices and then computes either class probabilities or a kernel matrix into a
 * buffer supplied by the caller. Each form takes two steps: a check that refuses bad counts, types
 * and shapes through fail, then a fill that relies on that check having passed. Finiteness is
 * tested at different points: the probability form tests its values in the check, the kernel form
 * tests feature values while the fill scans them. No state is kept between calls.
 */
#include "gateway/kernel_call.h"

#include <cmath>
#include <cstring>

#include "common/allocation.h"
#include "common/error.h"
#include "common/worker_pool.h"
#include "kernel/feature_rows.h"
#include "kernel/kernel_matrix.h"
#include "training/class_probabilities.h"

namespace pelvandor {

namespace {

const char* const names[kernel_input_count] = {"test data (input 1)", "support vectors (input 2)",
                                               "kernel options (input 3)"};

// The scan leaves the offending value and its zero-based position in `scan`, hence the + 1 in the
// message. The casts to int fit because check_kernel_inputs has already limited rows and columns
// to 2147483647.
FeatureMatrix scanned(const FeatureHostMatrix& in, int which) {
  FeatureScan scan;
  const FeatureMatrix f = scanned_features(in, "pelvandor_predict:inputType", names[which], scan);
  if (!scan.finite)
    fail("pelvandor_predict:notFinite", "The %s has %g in row %d, column %d; every value must be finite.",
         names[which], scan.value, static_cast<int>(scan.row + 1), static_cast<int>(scan.feature + 1));
  return f;
}

// Entry k names input k + 2, since the form's name is input 1 and is left out of the matrices
// passed here.
const char* const probability_names[probability_input_count - 1] = {"decision values (input 2)", "ProbA (input 3)",
                                                                     "ProbB (input 4)"};

// Refuses the first value that is not finite, naming its row and column.
void require_finite(const HostMatrix& m, const char* name) {
  const double* v = m.doubles();
  // Storage is column-major: with 3 rows, e = 7 is reported as row 2, column 3. An empty matrix
  // never enters the loop, so rows is not zero where it divides.
  for (std::size_t e = 0; e < m.rows * m.cols; ++e)
    if (!std::isfinite(v[e]))
      fail("pelvandor_predict:notFinite", "There is %g in the %s at row %zu, column %zu; every value must be finite.",
           v[e], name, e % m.rows + 1, e / m.rows + 1);
}

}  // namespace

const char* predict_identifier(const char* identifier, char* room, std::size_t room_size) {
  return identifier_in_room(identifier, "pelvandor_predict", room, room_size);
}

void check_form_name(const char* text) {
  if (std::strcmp(text, probability_form) != 0)
    fail("pelvandor_predict:options", "pelvandor_kernel_mex knows one form named by text, '%s'; '%s' given.",
         probability_form, text);
}

ProbabilityShape check_probability_inputs(int outputs_requested, int inputs_given,
                                          const HostMatrix inputs[probability_input_count - 1]) {
  // The count comes first because the entry leaves the matrices of absent inputs zeroed.
  if (inputs_given != probability_input_count)
    fail("pelvandor_predict:nargin", "pelvandor_kernel_mex ('%s', values, ProbA, ProbB) takes 4 inputs; %d given.",
         probability_form, inputs_given);
  if (outputs_requested > 1)
    fail("pelvandor_predict:nargout", "pelvandor_kernel_mex returns 1 output; %d requested.", outputs_requested);
  for (int k = 0; k < probability_input_count - 1; ++k) {
    const HostMatrix& m = inputs[k];
    // doubles() casts without looking at the type, so this must pass before require_finite reads a
    // value.
    if (!m.is_double || m.is_sparse || m.is_complex)
      fail("pelvandor_predict:inputType", "The %s must be a real full double matrix.", probability_names[k]);
  }
  const HostMatrix &values = inputs[0], &a = inputs[1], &b = inputs[2];
  const std::size_t pairs = values.cols;
  // Only element counts are compared, so row and column vectors both pass.
  if (a.rows * a.cols != pairs || b.rows * b.cols != pairs)
    fail("pelvandor_predict:model",
         "ProbA and ProbB must have one value per class pair, as the decision values have columns (%zu); %zu and %zu "
         "given.",
         pairs, a.rows * a.cols, b.rows * b.cols);
  // Finds the smallest k whose pair count reaches `pairs`: 0 gives k = 1, 3 gives k = 3, while 4
  // stops at k = 4 with 6 pairs and is refused below.
  std::size_t k = 1;
  while (k * (k - 1) / 2 < pairs) ++k;
  if (k * (k - 1) / 2 != pairs)
    fail("pelvandor_predict:model", "%zu decision values per sample: not a number of class pairs k(k-1)/2.", pairs);
  for (int e = 0; e < probability_input_count - 1; ++e) require_finite(inputs[e], probability_names[e]);
  // The product itself is not used; the call is made for its check on the output's size.
  checked_product(values.rows, k, "the class probabilities");
  return {values.rows, k};
}

void probability_values(const HostMatrix inputs[probability_input_count - 1], const ProbabilityShape& shape,
                        double* out) {
  class_probabilities(inputs[0].doubles(), shape.rows, shape.classes, inputs[1].doubles(), inputs[2].doubles(), out);
}

void check_kernel_inputs(int outputs_requested, int inputs_given, const FeatureHostMatrix inputs[kernel_input_count]) {
  if (inputs_given != kernel_input_count)
    fail("pelvandor_predict:nargin", "pelvandor_kernel_mex takes 3 inputs; %d given.", inputs_given);
  if (outputs_requested > 1)
    fail("pelvandor_predict:nargout", "pelvandor_kernel_mex returns 1 output; %d requested.", outputs_requested);
  for (int k = 0; k < 2; ++k) {
    // A sparse matrix must be double and bring both index arrays; single is accepted only when
    // full.
    const HostMatrix& m = inputs[k].matrix;
    if (m.is_complex || !(m.is_double || (m.is_single && !m.is_sparse)) ||
        (m.is_sparse && (!inputs[k].sparse_rows || !inputs[k].sparse_starts)))
      fail("pelvandor_predict:inputType",
           "The %s must be real: a full double or single matrix, or a sparse double one.", names[k]);
    if (m.rows > 2147483647u || m.cols > 2147483647u)
      fail("pelvandor_predict:tooLarge", "The %s is %zu x %zu; at most 2147483647 rows and columns.", names[k],
           m.rows, m.cols);
  }
  if (inputs[0].matrix.cols != inputs[1].matrix.cols)
    fail("pelvandor_predict:dataShape", "The test data has %zu features; the model's support vectors have %zu.",
         inputs[0].matrix.cols, inputs[1].matrix.cols);
  const HostMatrix& o = inputs[2].matrix;
  if (!o.is_double || o.is_sparse || o.is_complex || o.rows * o.cols != 4)
    fail("pelvandor_predict:model", "The kernel options (input 3) must be [kernel degree gamma coef0].");
  const double* v = o.doubles();
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(v[k])) fail("pelvandor_predict:model", "Kernel option %d is %g; it must be finite.", k + 1, v[k]);
  // Exact comparison refuses fractions such as 1.5, so the cast to an integer in kernel_values
  // loses nothing.
  if (!(v[0] == 0 || v[0] == 1 || v[0] == 2 || v[0] == 3))
    fail("pelvandor_predict:model", "Kernel %g is unknown; expected 0 linear, 1 polynomial, 2 rbf or 3 sigmoid.", v[0]);
}

void kernel_values(const FeatureHostMatrix inputs[kernel_input_count], double* out, int workers) {
  // Both matrices are scanned before the pool is created, so a value that is not finite ends the
  // call before `out` is written.
  const FeatureMatrix a = scanned(inputs[0], 0);
  const FeatureMatrix b = scanned(inputs[1], 1);
  const double* v = inputs[2].matrix.doubles();
  const KernelFormula formula{static_cast<std::int32_t>(v[0]), v[1], v[2], v[3]};
  WorkerPool pool(workers);
  kernel_matrix(a, b, formula, out, pool);
}

}  // namespace pelvandor
