// libmex of the test host. mexErrMsgIdAndTxt never returns into the module:
// it records the error and jumps back to testhost_call_entry, the way
// MATLAB's error call leaves a MEX function (a C++ exception could not
// cross from a module with its own C++ runtime). Pelvandor calls it as the
// very last act of its entry, so no destructor of the module is skipped.
// mexPrintf writes to the stand-in's console (hosts/standin/console.cpp).
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "standin.h"
#include "testhost.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

jmp_buf* error_target = nullptr;  // set while an entry runs
standin::ErrorText error_text;
std::string console_text;  // what the last console capture held

void copy_text(char* to, size_t size, const char* from) {
  if (size == 0) return;
  snprintf(to, size, "%s", from);
}

#if defined(_WIN32)

// Threads counted while an entry call runs. The loader calls DllMain of
// every loaded DLL on the new thread before its start routine, and again
// when it ends; the TLS slot marks the threads counted, so a thread that
// began before the call does not lower the count when it ends.
volatile LONG counting = 0;
volatile LONG threads_started = 0;
volatile LONG threads_alive = 0;
volatile LONG threads_most = 0;
volatile LONG threads_busy = 0;  // counted threads that used CPU time
DWORD counted_slot = TLS_OUT_OF_INDEXES;

void thread_started() {
  if (!counting || counted_slot == TLS_OUT_OF_INDEXES) return;
  TlsSetValue(counted_slot, reinterpret_cast<void*>(1));
  InterlockedIncrement(&threads_started);
  const LONG alive = InterlockedIncrement(&threads_alive);
  for (LONG most = threads_most; alive > most; most = threads_most)
    if (InterlockedCompareExchange(&threads_most, alive, most) == most) break;
}

void thread_ended() {
  if (counted_slot == TLS_OUT_OF_INDEXES || !TlsGetValue(counted_slot)) return;
  InterlockedDecrement(&threads_alive);
  FILETIME created, exited, kernel, user;
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) &&
      (user.dwLowDateTime | user.dwHighDateTime | kernel.dwLowDateTime | kernel.dwHighDateTime) != 0)
    InterlockedIncrement(&threads_busy);
}

void start_counting() {
  threads_started = 0;
  threads_alive = 0;
  threads_most = 0;
  threads_busy = 0;
  InterlockedExchange(&counting, 1);
}

void stop_counting() { InterlockedExchange(&counting, 0); }

#else

void start_counting() {}
void stop_counting() {}

#endif

}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: counted_slot = TlsAlloc(); break;
    case DLL_THREAD_ATTACH: thread_started(); break;
    case DLL_THREAD_DETACH: thread_ended(); break;
    default: break;
  }
  return TRUE;
}
#endif

extern "C" {

TESTHOST_API void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  va_list args;
  va_start(args, format);
  standin::format_error(error_text, identifier, format, args);
  va_end(args);
  if (!error_target) {
    fprintf(stderr, "mexErrMsgIdAndTxt outside of a call: %s: %s\n", error_text.identifier, error_text.message);
    abort();
  }
  longjmp(*error_target, 1);
}

TESTHOST_API int mexPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = standin::console_print(format, args);
  va_end(args);
  return written;
}

TESTHOST_API void testhost_capture_console(bool on) {
  if (on)
    standin::begin_console_capture();
  else
    console_text = standin::end_console_capture();
}

TESTHOST_API size_t testhost_console_text(char* text, size_t size) {
  copy_text(text, size, console_text.c_str());
  return console_text.size();
}

TESTHOST_API int testhost_call_entry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
                                     char* identifier, size_t identifier_size, char* message,
                                     size_t message_size) {
  const int slots = nlhs < 1 ? 1 : nlhs;
  for (int k = 0; k < slots; ++k) plhs[k] = nullptr;
  jmp_buf here;
  jmp_buf* const outer = error_target;
  error_target = &here;
  start_counting();
  if (setjmp(here) == 0) {
    entry(nlhs, plhs, nrhs, prhs);
    stop_counting();
    error_target = outer;
    return 0;
  }
  stop_counting();
  error_target = outer;
  copy_text(identifier, identifier_size, error_text.identifier);
  copy_text(message, message_size, error_text.message);
  for (int k = 0; k < slots; ++k) {
    mxDestroyArray(plhs[k]);
    plhs[k] = nullptr;
  }
  return 1;
}

TESTHOST_API bool testhost_thread_counts(long* started, long* most_at_once, long* busy) {
#if defined(_WIN32)
  *started = threads_started;
  *most_at_once = threads_most;
  *busy = threads_busy;
  return true;
#else
  *started = *most_at_once = *busy = 0;
  return false;
#endif
}

}  // extern "C"
