// The stand-in's console (mexPrintf) and the text of its error call.
#include <cstdio>
#include <mutex>

#include "standin.h"

namespace {

// Formats printf-style text and sends it to standard output or, between begin_console_capture and
// end_console_capture, appends it to a string. One lock guards the flag, the buffer and the
// printing, so a capture starts and ends between whole prints, not inside one.
std::mutex console_lock;
bool capturing = false;
std::string captured;

}  // namespace

namespace standin {

int console_print(const char* format, std::va_list args) {
  std::va_list again;
  // The measuring vsnprintf uses up args, so the real print needs this copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  int written = length;
  std::lock_guard<std::mutex> hold(console_lock);
  if (length < 0) {
    written = -1;
  } else if (capturing) {
    // One byte more for the null vsnprintf writes, dropped again by the resize: "abc" has length 3
    // and needs 4.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
    captured += text;
  } else {
    written = std::vprintf(format, again);
  }
  va_end(again);
  return written;
}

void begin_console_capture() {
  std::lock_guard<std::mutex> hold(console_lock);
  capturing = true;
  captured.clear();
}

std::string end_console_capture() {
  std::lock_guard<std::mutex> hold(console_lock);
  capturing = false;
  std::string text;
  text.swap(captured);
  return text;
}

void format_error(ErrorText& to, const char* identifier, const char* format, std::va_list args) {
  std::snprintf(to.identifier, sizeof to.identifier, "%s", identifier ? identifier : "");
  std::vsnprintf(to.message, sizeof to.message, format, args);
}

}  // namespace standin
