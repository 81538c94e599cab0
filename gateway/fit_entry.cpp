// The entry of pelvandor_fit_mex, the module pelvandor_fit.m calls:
//   [coef, sv, rho, nsv, labels, gamma, probA, probB] = pelvandor_fit_mex (data, y, options, weights)
// (gateway/fit_call.h has the inputs). It reads the host's inputs, runs the
// host-free call, fills the outputs and, if anything failed, reports the
// error to the host as its very last act, after every destructor of the
// call has run. The progress lines go through the host's own print
// function when the options ask for them, and nowhere otherwise.
#include "gateway/fit_entry.h"

#include <cmath>

#include "common/allocation.h"
#include "common/threads.h"
#include "gateway/entry_support.h"
#include "gateway/export_model.h"
#include "gateway/fit_call.h"
#include "host_interrupt.h"

namespace {

using namespace pelvandor;

void print_to_host(void*, const char* text, std::size_t size, bool) {
  mexPrintf("%.*s", static_cast<int>(size), text);
}

void print_nowhere(void*, const char*, std::size_t, bool) {}

void run_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], ErrorReport& report) noexcept {
  run_reporting(report, "pelvandor_fit", fit_identifier, [&] {
    validate_fit_counts(nlhs, nrhs);
    FeatureHostMatrix inputs[fit_input_count];
    for (int k = 0; k < fit_input_count; ++k) inputs[k] = describe_host_matrix(prhs[k]);
    // Verbose is read here only to choose where lines go; the call checks it.
    bool verbose = false;
    const HostMatrix& o = inputs[2].matrix;
    if (o.is_double && !o.is_sparse && !o.is_complex && o.rows * o.cols == fit_option_count)
      verbose = std::isfinite(o.doubles()[fit_verbose]) && o.doubles()[fit_verbose] != 0;
    const LogSink to_host{print_to_host, nullptr}, nowhere{print_nowhere, nullptr};

    FitCallState state;
    SolverOptions options;
    options.interrupt_pending = host_interrupt_pending;
    options.workers = available_cpus();
    options.sink = verbose ? &to_host : &nowhere;
    prepare_fit_model(state, inputs, options);

    OutputShape shapes[output_count];
    output_shapes(*state.model, shapes);
    const int handed = nlhs < 1 ? 1 : nlhs;
    double* data[output_count];
    Array<double> scratch[output_count];
    for (int k = 0; k < output_count; ++k) {
      if (k < handed) {
        plhs[k] = mxCreateDoubleMatrix(shapes[k].rows, shapes[k].cols, mxREAL);
        if (!plhs[k]) fail("Pelvandor:outOfMemory", "Out of memory while creating output %d.", k + 1);
        data[k] = mxGetPr(plhs[k]);
      } else {
        scratch[k] = Array<double>(checked_product(shapes[k].rows, shapes[k].cols, "output"), "output");
        data[k] = scratch[k].data();
      }
    }
    export_model(data[0], data[1], data[2], data[3], data[4], *state.model);
    if (handed > output_count) {
      plhs[output_count] = mxCreateDoubleMatrix(1, 1, mxREAL);
      if (!plhs[output_count]) fail("Pelvandor:outOfMemory", "Out of memory while creating output 6.");
      mxGetPr(plhs[output_count])[0] = state.gamma_used;
    }
    const Array<double>* extra[2] = {&state.prob_a, &state.prob_b};
    for (int k = 0; k < 2 && output_count + 1 + k < handed; ++k) {
      const std::size_t n = extra[k]->size();
      mxArray*& slot = plhs[output_count + 1 + k];
      slot = mxCreateDoubleMatrix(n > 0 ? 1 : 0, n, mxREAL);
      if (!slot) fail("Pelvandor:outOfMemory", "Out of memory while creating output %d.", output_count + 2 + k);
      for (std::size_t e = 0; e < n; ++e) mxGetPr(slot)[e] = (*extra[k])[e];
    }
  });
}

}  // namespace

extern "C" void pelvandor_fit_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  ErrorReport report;
  run_entry(nlhs, plhs, nrhs, prhs, report);
  if (report.failed) mexErrMsgIdAndTxt(report.identifier, "%s", report.message);
}
