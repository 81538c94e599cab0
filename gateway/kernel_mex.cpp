// The mexFunction of pelvandor_kernel_mex: its entry, and nothing else.
#include "gateway/kernel_entry.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  pelvandor_kernel_entry(nlhs, plhs, nrhs, prhs);
}
