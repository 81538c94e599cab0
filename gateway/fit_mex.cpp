// The mexFunction of pelvandor_fit_mex: its entry, and nothing else.
#include "gateway/fit_entry.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  pelvandor_fit_entry(nlhs, plhs, nrhs, prhs);
}
