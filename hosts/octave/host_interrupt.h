// The Octave host's interrupt query: true once the user has pressed Ctrl-C
// in Octave while the module runs. The entry polls it while training.
#pragma once

bool host_interrupt_pending();
