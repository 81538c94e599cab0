// Octave's SIGINT handler counts pending interrupts in octave_interrupt_state
// (quit.h: > 0 pending, 0 none, < 0 being handled) and sets
// octave_signal_caught, so that the interpreter's next octave_quit() throws
// its interrupt exception. The module turns a pending interrupt into its own
// error (Pelvandor:interrupted), so it takes the interrupt over: it clears
// the count, and Octave does not abort the user's code a second time right
// after the module's error has been caught. octave_signal_caught is left
// set, so any other signal caught meanwhile is still handled by Octave.
#include "host_interrupt.h"

#include "octave/quit.h"

bool host_interrupt_pending() {
  if (octave_interrupt_state > 0) {
    octave_interrupt_state = 0;
    return true;
  }
  return false;
}
