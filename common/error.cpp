/*
 * Builds and throws the core's formatted errors, and swaps an identifier's prefix for a room name.
 */
#include "common/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pelvandor {

void fail(const char* identifier, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters, still terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Error(identifier, text);
}

const char* identifier_in_room(const char* identifier, const char* room, char* out, std::size_t out_size) {
  static const char prefix[] = "Pelvandor:";
  // Without the prefix `out` stays unwritten, so use the returned pointer.
  if (std::strncmp(identifier, prefix, sizeof prefix - 1) != 0) return identifier;
  std::snprintf(out, out_size, "%s:%s", room, identifier + sizeof prefix - 1);
  return out;
}

}  // namespace pelvandor
