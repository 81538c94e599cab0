// The entry of pelvandor_cv_mex, the module pelvandor_cv.m and
// pelvandor_grid.m call:
//   predicted = pelvandor_cv_mex (data, y, options, weights, folds)
// (gateway/cv_call.h has the inputs). It reads the host's inputs, runs the
// host-free call on all the CPUs the process may use, polling the host's
// interrupt on its own thread, and, if anything failed, reports the error
// to the host as its very last act, after every destructor of the call has
// run.
#include "gateway/cv_entry.h"

#include "common/threads.h"
#include "gateway/cv_call.h"
#include "gateway/entry_support.h"
#include "gateway/fit_call.h"
#include "host_interrupt.h"

namespace {

using namespace pelvandor;

void run_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], ErrorReport& report) noexcept {
  run_reporting(report, "pelvandor_cv", fit_identifier, [&] {
    validate_cv_counts(nlhs, nrhs);
    FeatureHostMatrix inputs[cv_input_count];
    for (int k = 0; k < cv_input_count; ++k) inputs[k] = describe_host_matrix(prhs[k]);
    CvOptions options;
    options.workers = available_cpus();
    options.interrupt_pending = host_interrupt_pending;
    // The output is made first, so the call fails before training if the
    // host has no room for it; the call fills it.
    mxArray* out = mxCreateDoubleMatrix(inputs[0].matrix.rows, inputs[2].matrix.cols, mxREAL);
    if (!out) fail("pelvandor_cv:outOfMemory", "Out of memory while creating the predictions.");
    plhs[0] = out;
    cross_validate(inputs, mxGetPr(out), options);
  });
}

}  // namespace

extern "C" void pelvandor_cv_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  ErrorReport report;
  run_entry(nlhs, plhs, nrhs, prhs, report);
  if (report.failed) mexErrMsgIdAndTxt(report.identifier, "%s", report.message);
}
