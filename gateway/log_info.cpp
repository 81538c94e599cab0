/*
 * Formats printf-style lines onto the process's standard streams, progress to stdout and warnings
 * to stderr.
 */
#include "gateway/log_info.h"

#include <cstdarg>
#include <cstdio>

namespace pelvandor {

int log_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stdout, format, args);
  va_end(args);
  // The number of characters written, or a negative value on failure.
  return written;
}

void log_flush() { std::fflush(stdout); }

void log_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace pelvandor
