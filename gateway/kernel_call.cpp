/*
 * Checks the arguments of one kernel evaluation, then fills the caller's buffer with the values.
 * check_kernel_inputs has to pass first: kernel_values reads four options and narrows the kernel
 * code without testing them again. Whether the feature values are finite is learned only in the
 * second step, from the scan made while each matrix is read, so kernel_values can still throw once
 * the output exists.
 */
#include "gateway/kernel_call.h"

#include <cmath>

#include "common/error.h"
#include "common/worker_pool.h"
#include "kernel/feature_rows.h"
#include "kernel/kernel_matrix.h"

namespace pelvandor {

namespace {

const char* const names[kernel_input_count] = {"test data (input 1)", "support vectors (input 2)",
                                               "kernel options (input 3)"};

FeatureMatrix scanned(const FeatureHostMatrix& in, int which) {
  FeatureScan scan;
  const FeatureMatrix f = scanned_features(in, "pelvandor_predict:inputType", names[which], scan);
  // The scan's positions count from zero, the message's from one.
  if (!scan.finite)
    fail("pelvandor_predict:notFinite", "The %s has %g in row %d, column %d; every value must be finite.",
         names[which], scan.value, static_cast<int>(scan.row + 1), static_cast<int>(scan.feature + 1));
  return f;
}

}  // namespace

void check_kernel_inputs(int outputs_requested, int inputs_given, const FeatureHostMatrix inputs[kernel_input_count]) {
  // Comes before any look at the inputs, whose entries beyond the given count the calling entry
  // leaves unset.
  if (inputs_given != kernel_input_count)
    fail("pelvandor_predict:nargin", "pelvandor_kernel_mex takes 3 inputs; %d given.", inputs_given);
  if (outputs_requested > 1)
    fail("pelvandor_predict:nargout", "pelvandor_kernel_mex returns 1 output; %d requested.", outputs_requested);
  for (int k = 0; k < 2; ++k) {
    const HostMatrix& m = inputs[k].matrix;
    if (m.is_complex || !(m.is_double || (m.is_single && !m.is_sparse)) ||
        (m.is_sparse && (!inputs[k].sparse_rows || !inputs[k].sparse_starts)))
      fail("pelvandor_predict:inputType",
           "The %s must be real: a full double or single matrix, or a sparse double one.", names[k]);
    // Row and column numbers are reported as int after adding one: the largest index allowed,
    // 2147483646, still gives 2147483647.
    if (m.rows > 2147483647u || m.cols > 2147483647u)
      fail("pelvandor_predict:tooLarge", "The %s is %zu x %zu; at most 2147483647 rows and columns.", names[k],
           m.rows, m.cols);
  }
  if (inputs[0].matrix.cols != inputs[1].matrix.cols)
    fail("pelvandor_predict:dataShape", "The test data has %zu features; the model's support vectors have %zu.",
         inputs[0].matrix.cols, inputs[1].matrix.cols);
  const HostMatrix& o = inputs[2].matrix;
  // Only the element count matters, so 1 x 4, 4 x 1 and 2 x 2 all pass.
  if (!o.is_double || o.is_sparse || o.is_complex || o.rows * o.cols != 4)
    fail("pelvandor_predict:model", "The kernel options (input 3) must be [kernel degree gamma coef0].");
  const double* v = o.doubles();
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(v[k])) fail("pelvandor_predict:model", "Kernel option %d is %g; it must be finite.", k + 1, v[k]);
  // Exact comparison refuses 1.5, which the cast in kernel_values would otherwise truncate to 1.
  if (!(v[0] == 0 || v[0] == 1 || v[0] == 2 || v[0] == 3))
    fail("pelvandor_predict:model", "Kernel %g is unknown; expected 0 linear, 1 polynomial, 2 rbf or 3 sigmoid.", v[0]);
}

void kernel_values(const FeatureHostMatrix inputs[kernel_input_count], double* out, int workers) {
  const FeatureMatrix a = scanned(inputs[0], 0);
  const FeatureMatrix b = scanned(inputs[1], 1);
  const double* v = inputs[2].matrix.doubles();
  const KernelFormula formula{static_cast<std::int32_t>(v[0]), v[1], v[2], v[3]};
  WorkerPool pool(workers);
  kernel_matrix(a, b, formula, out, pool);
}

}  // namespace pelvandor
