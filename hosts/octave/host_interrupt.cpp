// Octave's SIGINT handler counts pending interrupts in octave_interrupt_state
// (quit.h: > 0 pending, 0 none, < 0 being handled) and sets
// octave_signal_caught for the interpreter's next octave_quit(). The module
// turns a pending interrupt into its own error (Pelvandor:interrupted), so
// it takes the interrupt over and clears the count: the Ctrl-C is reported
// once, as the module's error. octave_signal_caught is left set, so any
// other signal caught meanwhile is still handled by Octave.
#include "host_interrupt.h"

#include "octave/quit.h"

bool host_interrupt_pending() {
  if (octave_interrupt_state > 0) {
    octave_interrupt_state = 0;
    return true;
  }
  return false;
}
