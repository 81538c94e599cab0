// The entry of pelvandor_cv_mex (gateway/cv_entry.cpp) under a name of its
// own, so that a test program can link it beside the other modules' entries
// and call it through the built-in host; gateway/cv_mex.cpp is the module's
// mexFunction.
#pragma once

#include "mex.h"

extern "C" void pelvandor_cv_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
