// What a running problem reports to and asks, handed down explicitly (no
// thread-local state), so that any thread can run any part of a call: where
// its printed lines go, its profile counters, whether the user has asked to
// stop, and the team of threads that may share its loops.
#pragma once

#include <cstddef>
#include <string>

#include "common/profile.h"

namespace pelvandor {

class Team;

// The lines of one problem trained on a worker thread, written out later by
// the calling thread in the sequential order.
struct LogCapture {
  std::string out;
  std::string err;
};

// Where a call's lines go instead of the process's streams (a host's print
// function, or nowhere): write(state, text, size, is_error_line).
struct LogSink {
  void (*write)(void* state, const char* text, std::size_t size, bool error);
  void* state;
};

struct RunContext {
  LogCapture* capture = nullptr;     // null: the sink, or the process's standard streams
  const LogSink* sink = nullptr;     // null: the process's standard streams
  ProfileCounters* profile = nullptr;  // null: nothing is counted
  // Polled at every shrinking check; true stops training with
  // "Pelvandor:interrupted".
  bool (*interrupt_pending)(void* state) = nullptr;
  void* interrupt_state = nullptr;
  Team* team = nullptr;  // null: the problem's loops run on its own thread

  bool interrupted() const { return interrupt_pending && interrupt_pending(interrupt_state); }
};

// A context that prints to the process's streams and counts nothing.
const RunContext& plain_context();

}  // namespace pelvandor
