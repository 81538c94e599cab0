/* The host interface the Pelvandor entries are written against: the MEX
 * entry point and the few matrix-library and MEX-library functions they may
 * call, with the names and signatures of MATLAB's 64-bit-index (large array)
 * API. The modules' own MATLAB builds compile against this file, and the
 * host stand-in (hosts/standin, for the built-in and the Windows test host)
 * implements exactly these functions. Octave builds use Octave's own header
 * instead. */
#ifndef PELVANDOR_HOST_MEX_H
#define PELVANDOR_HOST_MEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

double* mxGetPr(const mxArray* array);
void* mxGetData(const mxArray* array);
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
mxArray* mxCreateDoubleMatrix_730(size_t rows, size_t cols, mxComplexity complexity);
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
/* Real sparse double matrices, in compressed columns: the values (mxGetPr)
 * and their rows (ir) of column c are at [jc[c], jc[c + 1]), of at most
 * nzmax. */
mwIndex* mxGetIr_730(const mxArray* array);
mwIndex* mxGetJc_730(const mxArray* array);
mwSize mxGetNzmax_730(const mxArray* array);
#define mxGetIr mxGetIr_730
#define mxGetJc mxGetJc_730
#define mxGetNzmax mxGetNzmax_730
#ifdef __cplusplus
bool mxIsDouble(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsChar(const mxArray* array);
#else
_Bool mxIsDouble(const mxArray* array);
_Bool mxIsSingle(const mxArray* array);
_Bool mxIsComplex(const mxArray* array);
_Bool mxIsSparse(const mxArray* array);
_Bool mxIsChar(const mxArray* array);
#endif
/* The characters of a char matrix, column-major, terminated, in at most
 * `size` bytes: 0, or 1 when it is no char matrix or they do not fit. */
int mxGetString_730(const mxArray* array, char* text, mwSize size);
#define mxGetString mxGetString_730

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
/* printf-style text to the host's console (MATLAB's command window). */
int mexPrintf(const char* format, ...);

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
