// The test host: small stand-ins for MATLAB's libmx, libmex and libut. The
// functions of hosts/matlab/mex.h come from the host stand-in
// (hosts/standin, shared with the built-in host); these are the few extra
// calls a runner needs to make and release matrices, to call an entry, to
// read the console, to count the threads the entry starts and to raise the
// interrupt flag. Built as libmx.dll, libmex.dll and libut.dll for Windows,
// and as libmx.so, libmex.so and libut.so for Linux.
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

// libmx, with MATLAB's semantics: whether a matrix is of class single, and
// its real data of any class (mxGetPr gives null unless it is double).
TESTHOST_API bool mxIsSingle(const mxArray* array);
TESTHOST_API void* mxGetData(const mxArray* array);

// libmx: a rows x cols real matrix of class single, zeros; null when memory
// runs out. The runner fills it through mxGetData.
TESTHOST_API mxArray* testhost_create_single_matrix(size_t rows, size_t cols);
// libmx: a rows x cols real sparse matrix with room for nzmax values and
// none stored (jc all 0); the runner fills it through mxGetPr, mxGetIr and
// mxGetJc.
TESTHOST_API mxArray* testhost_create_sparse_matrix(size_t rows, size_t cols, size_t nzmax);

// libmx: a rows x cols char matrix of 16-bit codes, zeros; null when
// memory runs out. The runner fills it through mxGetData.
TESTHOST_API mxArray* testhost_create_char_matrix(size_t rows, size_t cols);

// libmx: releases a matrix the test host made (null is fine).
TESTHOST_API void mxDestroyArray(mxArray* array);

// libmex: calls `entry` with the given arguments. Returns 0 when it
// returned normally, 1 when it raised an error through mexErrMsgIdAndTxt;
// then the identifier and the message are copied (truncated) into the
// buffers and the output slots the entry filled are released and set to
// null.
TESTHOST_API int testhost_call_entry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                                     char* identifier, size_t identifier_size, char* message,
                                     size_t message_size);

// libmex: while the capture is on, mexPrintf writes into a buffer of the
// test host instead of standard output. testhost_console_text copies
// (truncated, always terminated) what the capture held when it was last
// turned off, and returns its full length.
TESTHOST_API void testhost_capture_console(bool on);
TESTHOST_API size_t testhost_console_text(char* text, size_t size);

// libmex, Windows: the threads that began while the last entry call ran,
// the most of them alive at one time, and how many of them had used CPU
// time when they ended (GetThreadTimes). libmex.dll counts them from the
// loader's notifications (DLL_THREAD_ATTACH when a thread starts,
// DLL_THREAD_DETACH when it ends), so no thread is missed however briefly
// it lives. False, and nothing counted, elsewhere.
TESTHOST_API bool testhost_thread_counts(long* started, long* most_at_once, long* busy);

// libut: raises the interrupt flag at the `after_polls`-th call of
// utIsInterruptPending from now (it stays raised, like a pending Ctrl-C);
// 0 clears it.
TESTHOST_API void testhost_request_interrupt(long after_polls);
TESTHOST_API bool utIsInterruptPending(void);

}  // extern "C"
