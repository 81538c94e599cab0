#include "common/log_info.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pelvandor {

namespace {
int append_formatted(std::string& text, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    text.append(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, again);
    text.append(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return n;
}
}  // namespace

int log_info(const RunContext& context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written;
  if (context.capture)
    written = append_formatted(context.capture->out, format, args);
  else
    written = std::vfprintf(stdout, format, args);
  va_end(args);
  return written;
}

void log_flush(const RunContext& context) {
  if (!context.capture) std::fflush(stdout);
}

void log_warning(const RunContext& context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (context.capture)
    append_formatted(context.capture->err, format, args);
  else
    std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace pelvandor
