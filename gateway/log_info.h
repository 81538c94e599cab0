// Output of progress and summary lines. log_info formats printf-style into
// the process's buffered standard output and does not flush; log_flush is
// called by the solver after each of its progress marks.
#pragma once

#include <cstdio>  // also defines MinGW's printf format name

#include <string>

namespace pelvandor {

int log_info(const char* format, ...)
#if defined(__MINGW32__)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))  // MinGW's own printf, which knows %zu
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void log_flush();

// Where the calling thread's lines go instead of the process's streams,
// while set: a worker training one pair collects that pair's output here,
// and the calling thread writes it out in pair order.
struct LogCapture {
  std::string out;
  std::string err;
};
LogCapture*& log_capture();

// A diagnostic line on standard error.
void log_warning(const char* format, ...)
#if defined(__MINGW32__)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))  // MinGW's own printf, which knows %zu
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace pelvandor
