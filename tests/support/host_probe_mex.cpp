// The probe as a module of its own: its mexFunction, and nothing else.
#include "host_probe.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  host_probe_entry(nlhs, plhs, nrhs, prhs);
}
