// The test host: small stand-ins for MATLAB's libmx, libmex and libut that
// implement exactly the functions Pelvandor imports (declared in
// hosts/matlab/mex.h and hosts/matlab/host_interrupt.cpp), plus the few
// extra calls the runner needs to release matrices, to call the entry and
// to raise the interrupt flag. Built as libmx.dll, libmex.dll and libut.dll
// for Windows, and as libmx.so, libmex.so and libut.so for Linux.
#pragma once

#include <stddef.h>

#include "mex.h"

#if defined(_WIN32)
#define TESTHOST_API __declspec(dllexport)
#else
#define TESTHOST_API __attribute__((visibility("default")))
#endif

extern "C" {

typedef void (*MexEntry)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// libmx: releases a matrix made by mxCreateDoubleMatrix_730 (null is fine).
TESTHOST_API void mxDestroyArray(mxArray* array);

// libmex: calls `entry` with the given arguments. Returns 0 when it
// returned normally, 1 when it raised an error through mexErrMsgIdAndTxt;
// then the identifier and the message are copied (truncated) into the
// buffers and the output slots the entry filled are released and set to
// null.
TESTHOST_API int testhost_call_entry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                                     char* identifier, size_t identifier_size, char* message,
                                     size_t message_size);

// libut: raises the interrupt flag at the `after_polls`-th call of
// utIsInterruptPending from now (it stays raised, like a pending Ctrl-C);
// 0 clears it.
TESTHOST_API void testhost_request_interrupt(long after_polls);
TESTHOST_API bool utIsInterruptPending(void);

}  // extern "C"
