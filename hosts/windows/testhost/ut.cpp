// libut of the test host: the interrupt flag MATLAB raises on Ctrl-C, here
// raised by the runner at a chosen poll.
#include "testhost.h"

namespace {

long polls_until_interrupt = 0;

}  // namespace

extern "C" {

TESTHOST_API void testhost_request_interrupt(long after_polls) { polls_until_interrupt = after_polls; }

TESTHOST_API bool utIsInterruptPending(void) {
  if (polls_until_interrupt <= 0) return false;
  if (polls_until_interrupt == 1) return true;
  --polls_until_interrupt;
  return false;
}

}  // extern "C"
