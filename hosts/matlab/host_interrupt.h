// Whether the user has asked the host to stop the running call (Ctrl-C in
// MATLAB's command window). The entry polls it while training.
#pragma once

bool host_interrupt_pending();
