// libut of the test host: the interrupt flag MATLAB raises on Ctrl-C, here
// raised by the runner at a chosen poll (hosts/standin/interrupt.cpp).
#include "standin.h"
#include "testhost.h"

extern "C" {

TESTHOST_API void testhost_request_interrupt(long after_polls) { standin::request_interrupt(after_polls); }

TESTHOST_API bool utIsInterruptPending(void) { return standin::poll_interrupt(); }

}  // extern "C"
