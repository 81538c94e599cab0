// MATLAB's interrupt flag. utIsInterruptPending is exported by MATLAB's
// libut (libut.dll, libut.so); it is not part of the documented MEX API, so
// it is declared here rather than in mex.h.
#include "host_interrupt.h"

extern "C" bool utIsInterruptPending(void);

bool host_interrupt_pending() { return utIsInterruptPending(); }
