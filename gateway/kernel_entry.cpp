// The entry of pelvandor_kernel_mex (gateway/kernel_call.h): the kernel
// values between test rows and a model's support vectors, for
// pelvandor_predict. Errors are reported to the host as the entry's last
// act, after every destructor has run.
#include "gateway/kernel_entry.h"

#include "common/threads.h"
#include "gateway/entry_support.h"
#include "gateway/kernel_call.h"

namespace {

using namespace pelvandor;

void run_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], ErrorReport& report) noexcept {
  run_reporting(report, "pelvandor_predict", nullptr, [&] {
    FeatureHostMatrix inputs[kernel_input_count];
    for (int k = 0; k < nrhs && k < kernel_input_count; ++k) inputs[k] = describe_host_matrix(prhs[k]);
    check_kernel_inputs(nlhs, nrhs, inputs);
    plhs[0] = mxCreateDoubleMatrix(inputs[0].matrix.rows, inputs[1].matrix.rows, mxREAL);
    if (!plhs[0]) fail("pelvandor_predict:outOfMemory", "Out of memory while creating the kernel matrix.");
    kernel_values(inputs, mxGetPr(plhs[0]), available_cpus());
  });
}

}  // namespace

extern "C" void pelvandor_kernel_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  ErrorReport report;
  run_entry(nlhs, plhs, nrhs, prhs, report);
  if (report.failed) mexErrMsgIdAndTxt(report.identifier, "%s", report.message);
}
