/*
 * Expands a sparse matrix into a full one through the raw index arrays, then reports the counts on
 * both the host's console and standard output. All input checks come before the first array is
 * read, and a failed check leaves through mexErrMsgIdAndTxt, which does not return.
 */
#include "host_probe.h"

#include <stdio.h>

extern "C" void host_probe_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 1 || !mxIsSparse(prhs[0]) || !mxIsDouble(prhs[0]) || mxIsComplex(prhs[0]))
    mexErrMsgIdAndTxt("probe:input", "host_probe_entry takes one real sparse matrix, not %d inputs", nrhs);
  const mxArray* s = prhs[0];
  const size_t rows = mxGetM(s), cols = mxGetN(s);
  const mwIndex* ir = mxGetIr(s);
  const mwIndex* jc = mxGetJc(s);
  const double* pr = mxGetPr(s);
  const mwSize nzmax = mxGetNzmax(s);
  plhs[0] = mxCreateDoubleMatrix(rows, cols, mxREAL);
  if (!plhs[0]) mexErrMsgIdAndTxt("probe:memory", "no memory for the output");
  double* full = mxGetPr(plhs[0]);
  // Column c owns entries jc[c] up to jc[c + 1]. The new matrix starts zeroed, so only stored
  // values are written: with 3 rows, row 1 of column 2 lands at 2 * 3 + 1 = 7.
  for (size_t c = 0; c < cols; ++c)
    for (mwIndex k = jc[c]; k < jc[c + 1]; ++k) full[c * rows + ir[k]] = pr[k];
  if (nlhs >= 2) {
    plhs[1] = mxCreateDoubleMatrix(1, 2, mxREAL);
    if (!plhs[1]) mexErrMsgIdAndTxt("probe:memory", "no memory for the output");
    mxGetPr(plhs[1])[0] = static_cast<double>(nzmax);
    mxGetPr(plhs[1])[1] = static_cast<double>(jc[cols]);
  }
  // int, not %zu: the 32-bit Windows C runtime does not know %zu.
  mexPrintf("probe: %d of %d stored in %d x %d\n", static_cast<int>(jc[cols]), static_cast<int>(nzmax),
            static_cast<int>(rows), static_cast<int>(cols));
  printf("probe: standard output\n");
  fflush(stdout);
}
