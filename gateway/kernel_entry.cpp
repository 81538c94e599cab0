// The entry of pelvandor_kernel_mex (gateway/kernel_call.h): the kernel
// values between test rows and a model's support vectors, for
// pelvandor_predict. Errors are reported to the host as the entry's last
// act, after every destructor has run.
#include "gateway/kernel_entry.h"

#include <cstdio>
#include <new>

#include "common/error.h"
#include "common/threads.h"
#include "gateway/kernel_call.h"

namespace {

using namespace pelvandor;

static_assert(sizeof(mwIndex) == sizeof(std::size_t), "the host's sparse indices are read as size_t");

struct ErrorReport {
  bool failed = false;
  char identifier[64] = {0};
  char message[1024] = {0};
  void set(const char* id, const char* text) noexcept {
    failed = true;
    std::snprintf(identifier, sizeof identifier, "%s", id);
    std::snprintf(message, sizeof message, "%s", text);
  }
};

FitHostMatrix describe(const mxArray* array) {
  FitHostMatrix f;
  HostMatrix& m = f.matrix;
  m.is_double = mxIsDouble(array);
  m.is_single = mxIsSingle(array);
  m.is_complex = mxIsComplex(array);
  m.is_sparse = mxIsSparse(array);
  m.rows = mxGetM(array);
  m.cols = mxGetN(array);
  m.data = (m.is_double || m.is_single) ? mxGetData(array) : nullptr;
  if (m.is_sparse && m.is_double && !m.is_complex) {
    f.sparse_rows = reinterpret_cast<const std::size_t*>(mxGetIr(array));
    f.sparse_starts = reinterpret_cast<const std::size_t*>(mxGetJc(array));
  }
  return f;
}

void run_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], ErrorReport& report) noexcept {
  try {
    FitHostMatrix inputs[kernel_input_count];
    for (int k = 0; k < nrhs && k < kernel_input_count; ++k) inputs[k] = describe(prhs[k]);
    check_kernel_inputs(nlhs, nrhs, inputs);
    plhs[0] = mxCreateDoubleMatrix(inputs[0].matrix.rows, inputs[1].matrix.rows, mxREAL);
    if (!plhs[0]) fail("pelvandor_predict:outOfMemory", "Out of memory while creating the kernel matrix.");
    kernel_values(inputs, mxGetPr(plhs[0]), available_cpus());
  } catch (const Error& e) {
    report.set(e.identifier(), e.what());
  } catch (const std::bad_alloc&) {
    report.set("pelvandor_predict:outOfMemory", "Out of memory.");
  } catch (...) {
    report.set("pelvandor_predict:internal", "An unexpected internal error stopped the call.");
  }
}

}  // namespace

extern "C" void pelvandor_kernel_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  ErrorReport report;
  run_entry(nlhs, plhs, nrhs, prhs, report);
  if (report.failed) mexErrMsgIdAndTxt(report.identifier, "%s", report.message);
}
