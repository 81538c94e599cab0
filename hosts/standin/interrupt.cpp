// The stand-in's Ctrl-C: a count of polls after which the flag is raised.
#include <atomic>

#include "standin.h"

namespace {

std::atomic<long> polls_until_interrupt{0};

}  // namespace

namespace standin {

void request_interrupt(long after_polls) { polls_until_interrupt.store(after_polls); }

bool poll_interrupt() {
  long n = polls_until_interrupt.load();
  while (n > 1) {  // count down, also when several threads poll
    if (polls_until_interrupt.compare_exchange_weak(n, n - 1)) return false;
  }
  return n == 1;  // stays raised until cleared, like a pending Ctrl-C
}

}  // namespace standin
