// libmex of the test host. mexErrMsgIdAndTxt never returns into the module:
// it records the error and jumps back to testhost_call_entry, the way
// MATLAB's error call leaves a MEX function. Pelvandor calls it as the very
// last act of its entry, so no destructor of the module is skipped.
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "testhost.h"

namespace {

jmp_buf* error_target = nullptr;  // set while an entry runs
char error_identifier[256];
char error_message[4096];

void copy_text(char* to, size_t size, const char* from) {
  if (size == 0) return;
  snprintf(to, size, "%s", from);
}

}  // namespace

extern "C" {

TESTHOST_API void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  copy_text(error_identifier, sizeof error_identifier, identifier ? identifier : "");
  va_list args;
  va_start(args, format);
  vsnprintf(error_message, sizeof error_message, format, args);
  va_end(args);
  if (!error_target) {
    fprintf(stderr, "mexErrMsgIdAndTxt outside of a call: %s: %s\n", error_identifier, error_message);
    abort();
  }
  longjmp(*error_target, 1);
}

TESTHOST_API int testhost_call_entry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                                     char* identifier, size_t identifier_size, char* message,
                                     size_t message_size) {
  const int slots = nlhs < 1 ? 1 : nlhs;
  for (int k = 0; k < slots; ++k) plhs[k] = nullptr;
  jmp_buf here;
  jmp_buf* const outer = error_target;
  error_target = &here;
  if (setjmp(here) == 0) {
    entry(nlhs, plhs, nrhs, prhs);
    error_target = outer;
    return 0;
  }
  error_target = outer;
  copy_text(identifier, identifier_size, error_identifier);
  copy_text(message, message_size, error_message);
  for (int k = 0; k < slots; ++k) {
    mxDestroyArray(plhs[k]);
    plhs[k] = nullptr;
  }
  return 1;
}

}  // extern "C"
