/*
 * Swaps the stream's descriptor for a temporary file with dup2, keeps a duplicate of the original
 * in saved_, and puts it back in finish, after which -1 tells the destructor nothing is left to
 * do.
 */
#include "stream_capture.h"

#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace builtin_host {

StreamCapture::StreamCapture(std::FILE* stream) : stream_(stream) {
  // Sends text buffered earlier to the original stream, not into the capture.
  std::fflush(stream_);
  file_ = std::tmpfile();
  if (!file_) throw std::runtime_error("no temporary file to capture a standard stream");
  saved_ = dup(fileno(stream_));
  if (saved_ < 0 || dup2(fileno(file_), fileno(stream_)) < 0) {
    if (saved_ >= 0) close(saved_);
    std::fclose(file_);
    throw std::runtime_error("cannot redirect a standard stream");
  }
}

StreamCapture::~StreamCapture() {
  if (saved_ >= 0) finish();
}

std::string StreamCapture::finish() {
  std::fflush(stream_);
  dup2(saved_, fileno(stream_));
  close(saved_);
  saved_ = -1;
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

}  // namespace builtin_host
