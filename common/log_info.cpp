/*
 * Sends formatted text to the first destination the context offers: its capture, then its sink,
 * then the process's own streams. Captured text stays in memory until log_captured passes it on,
 * normal output before warnings.
 */
#include "common/log_info.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pelvandor {

namespace {
int append_formatted(std::string& text, const char* format, va_list args) {
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    text.append(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    // One byte more than the text, for the terminating null: 300 characters need 301, and append
    // then takes just the 300.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, again);
    text.append(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  // A negative n reports a formatting error, with nothing appended.
  return n;
}
}  // namespace

int log_info(const RunContext& context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written;
  if (context.capture) {
    written = append_formatted(context.capture->out, format, args);
  } else if (context.sink) {
    std::string text;
    written = append_formatted(text, format, args);
    context.sink->write(context.sink->state, text.data(), text.size(), false);
  } else {
    written = std::vfprintf(stdout, format, args);
  }
  va_end(args);
  return written;
}

void log_flush(const RunContext& context) {
  // Captures and sinks get their text at once, so only stdout has a buffer to empty.
  if (!context.capture && !context.sink) std::fflush(stdout);
}

void log_warning(const RunContext& context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (context.capture) {
    append_formatted(context.capture->err, format, args);
  } else if (context.sink) {
    std::string text;
    append_formatted(text, format, args);
    context.sink->write(context.sink->state, text.data(), text.size(), true);
  } else {
    std::vfprintf(stderr, format, args);
  }
  va_end(args);
}

// Does not look at context.capture: the text goes to the sink or the streams even when the context
// has a capture.
void log_captured(const RunContext& context, const LogCapture& capture) {
  if (context.sink) {
    if (!capture.out.empty()) context.sink->write(context.sink->state, capture.out.data(), capture.out.size(), false);
    if (!capture.err.empty()) context.sink->write(context.sink->state, capture.err.data(), capture.err.size(), true);
    return;
  }
  if (!capture.out.empty()) {
    std::fwrite(capture.out.data(), 1, capture.out.size(), stdout);
    // Flushed before the err text is written, so the two parts keep their order when both streams
    // share a terminal.
    std::fflush(stdout);
  }
  if (!capture.err.empty()) std::fwrite(capture.err.data(), 1, capture.err.size(), stderr);
}

}  // namespace pelvandor
