// The mexFunction of pelvandor_cv_mex: its entry, and nothing else.
#include "gateway/cv_entry.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  pelvandor_cv_entry(nlhs, plhs, nrhs, prhs);
}
