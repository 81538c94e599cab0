// The module's single exported entry point. It reads the host's inputs,
// runs the host-free call, creates and fills the outputs, and, if anything
// failed, reports the error to the host as its very last act, after every
// destructor of the call has run: the host's error call does not return.
#include "mex.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/allocation.h"
#include "common/error.h"
#include "common/threads.h"
#include "gateway/entry_support.h"
#include "gateway/export_model.h"
#include "gateway/run_call.h"
#include "gateway/validate_inputs.h"
#include "host_interrupt.h"

namespace {

using namespace pelvandor;

HostMatrix describe(const mxArray* array) {
  HostMatrix m;
  m.is_double = mxIsDouble(array);
  m.is_single = mxIsSingle(array);
  m.is_complex = mxIsComplex(array);
  m.is_sparse = mxIsSparse(array);
  m.rows = mxGetM(array);
  m.cols = mxGetN(array);
  m.data = nullptr;
  if (!m.is_sparse) {
    if (m.is_double)
      m.data = mxGetPr(array);
    else if (m.is_single)
      m.data = mxGetData(array);
  }
  return m;
}

void run_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], ErrorReport& report) noexcept {
  run_reporting(report, "Pelvandor", nullptr, [&] {
    validate_call_counts(nlhs, nrhs);
    HostMatrix inputs[input_count];
    for (int k = 0; k < input_count; ++k) inputs[k] = describe(prhs[k]);

    CallState state;
    SolverOptions options;
    options.interrupt_pending = host_interrupt_pending;
    options.workers = available_cpus();
    prepare_model(state, inputs, options);

    OutputShape shapes[output_count];
    output_shapes(*state.current_model, shapes);
    // The host always has room for the first output, even when none is asked.
    const int handed = nlhs < 1 ? 1 : nlhs;
    double* data[output_count];
    Array<double> scratch[output_count];  // outputs the caller did not ask for
    for (int k = handed; k < output_count; ++k) {
      scratch[k] = Array<double>(checked_product(shapes[k].rows, shapes[k].cols, "output"), "output");
      data[k] = scratch[k].data();
    }
    for (int k = 0; k < handed; ++k) {
      plhs[k] = mxCreateDoubleMatrix(shapes[k].rows, shapes[k].cols, mxREAL);
      if (!plhs[k]) fail("Pelvandor:outOfMemory", "Out of memory while creating output %d.", k + 1);
      data[k] = mxGetPr(plhs[k]);
    }
    export_model(data[0], data[1], data[2], data[3], data[4], *state.current_model);
  });
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  ErrorReport report;
  run_entry(nlhs, plhs, nrhs, prhs, report);
  if (report.failed) mexErrMsgIdAndTxt(report.identifier, "%s", report.message);
}
