// A small entry that uses the host functions the Pelvandor entry does not
// call yet (real sparse matrices, mexPrintf), built the way a module's
// entry is: under a name of its own, with mexFunction in a file apart
// (host_probe_mex.cpp). The unit tests call it through the built-in host;
// scripts/test-windows.sh builds it as a module and loads it into the test
// host, natively and under Wine.
//
// host_probe_entry(nlhs, plhs, 1, {S}): S a real sparse matrix. Output 1 is
// S with its zeros filled in (a full double matrix), output 2 (when asked
// for) [nzmax, stored values]. It prints "probe: <stored> of <nzmax> stored
// in <rows> x <cols>" to the host's console (mexPrintf) and "probe:
// standard output" to standard output. Anything but one real sparse input
// fails with probe:input.
#pragma once

#include "mex.h"

extern "C" void host_probe_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
