// Output of progress and summary lines. log_info formats printf-style into
// the process's buffered standard output, or into the problem's capture
// when its context has one, and does not flush; log_flush is called by the
// solver after each of its progress marks.
#pragma once

#include <cstdio>  // also defines MinGW's printf format name

#include "common/run_context.h"

#if defined(__MINGW32__)
#define PELVANDOR_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))  // MinGW's own printf knows %zu
#elif defined(__GNUC__)
#define PELVANDOR_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define PELVANDOR_PRINTF(f, a)
#endif

namespace pelvandor {

int log_info(const RunContext& context, const char* format, ...) PELVANDOR_PRINTF(2, 3);

void log_flush(const RunContext& context);

// A diagnostic line on standard error (or the capture's, or the sink's).
void log_warning(const RunContext& context, const char* format, ...) PELVANDOR_PRINTF(2, 3);

// Writes the lines a problem captured on a worker thread to where the
// context's own lines go (its sink, or the process's streams, flushed).
void log_captured(const RunContext& context, const LogCapture& capture);

}  // namespace pelvandor
