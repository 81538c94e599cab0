// The entry of pelvandor_kernel_mex (gateway/kernel_entry.cpp) under a name of its
// own, so that a test program can link it beside the other modules' entries
// and call it through the built-in host; gateway/kernel_mex.cpp is the
// module's mexFunction.
#pragma once

#include "mex.h"

extern "C" void pelvandor_kernel_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
