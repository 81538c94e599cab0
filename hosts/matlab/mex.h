/* The host interface the Pelvandor entry is written against: the MEX entry
 * point and the few matrix-library and MEX-library functions it calls, with
 * the names and signatures of MATLAB's 64-bit-index (large array) API. The
 * module's own MATLAB builds compile against this file, and the built-in
 * host layer implements exactly these functions. Octave builds use Octave's
 * own header instead. */
#ifndef PELVANDOR_HOST_MEX_H
#define PELVANDOR_HOST_MEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

double* mxGetPr(const mxArray* array);
void* mxGetData(const mxArray* array);
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
mxArray* mxCreateDoubleMatrix_730(size_t rows, size_t cols, mxComplexity complexity);
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
#ifdef __cplusplus
bool mxIsDouble(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
#else
_Bool mxIsDouble(const mxArray* array);
_Bool mxIsSingle(const mxArray* array);
_Bool mxIsComplex(const mxArray* array);
_Bool mxIsSparse(const mxArray* array);
#endif

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif
