// The entry of pelvandor_kernel_mex (gateway/kernel_call.h), for
// pelvandor_predict: the kernel values between test rows and a model's
// support vectors, or, when the first input is the text 'probabilities',
// the class probabilities of decision values. Errors are reported to the
// host as the entry's last act, after every destructor has run.
#include "gateway/kernel_entry.h"

#include "common/threads.h"
#include "gateway/entry_support.h"
#include "gateway/kernel_call.h"

namespace {

using namespace pelvandor;

// The form named by a first input of text: its characters, or "" when they
// are more than any form's name (mxGetString then reports the truncation).
void read_form_name(const mxArray* array, char* text, std::size_t size) {
  if (mxGetString(array, text, size) != 0) text[0] = 0;
}

void probabilities(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  HostMatrix inputs[probability_input_count - 1] = {};
  for (int k = 1; k < nrhs && k < probability_input_count; ++k) inputs[k - 1] = describe_host_matrix(prhs[k]).matrix;
  const ProbabilityShape shape = check_probability_inputs(nlhs, nrhs, inputs);
  plhs[0] = mxCreateDoubleMatrix(shape.rows, shape.classes, mxREAL);
  if (!plhs[0]) fail("pelvandor_predict:outOfMemory", "Out of memory while creating the class probabilities.");
  probability_values(inputs, shape, mxGetPr(plhs[0]));
}

void kernel(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  FeatureHostMatrix inputs[kernel_input_count];
  for (int k = 0; k < nrhs && k < kernel_input_count; ++k) inputs[k] = describe_host_matrix(prhs[k]);
  check_kernel_inputs(nlhs, nrhs, inputs);
  plhs[0] = mxCreateDoubleMatrix(inputs[0].matrix.rows, inputs[1].matrix.rows, mxREAL);
  if (!plhs[0]) fail("pelvandor_predict:outOfMemory", "Out of memory while creating the kernel matrix.");
  kernel_values(inputs, mxGetPr(plhs[0]), available_cpus());
}

void run_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], ErrorReport& report) noexcept {
  run_reporting(report, "pelvandor_predict", predict_identifier, [&] {
    if (nrhs >= 1 && mxIsChar(prhs[0])) {
      char form[32];
      read_form_name(prhs[0], form, sizeof form);
      check_form_name(form);
      probabilities(nlhs, plhs, nrhs, prhs);
    } else {
      kernel(nlhs, plhs, nrhs, prhs);
    }
  });
}

}  // namespace

extern "C" void pelvandor_kernel_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  ErrorReport report;
  run_entry(nlhs, plhs, nrhs, prhs, report);
  if (report.failed) mexErrMsgIdAndTxt(report.identifier, "%s", report.message);
}
