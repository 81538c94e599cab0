/*
 * Formats the message into a 512-byte buffer, which cuts longer text short, and throws it as an
 * Error.
 */
#include "common/error.h"

#include <cstdarg>
#include <cstdio>

namespace pelvandor {

void fail(const char* identifier, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Error(identifier, text);
}

}  // namespace pelvandor
