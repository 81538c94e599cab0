// The built-in host's interrupt flag, which tests set to simulate Ctrl-C.
#pragma once

bool host_interrupt_pending();
