// A standard stream (stdout or stderr) redirected into a temporary file
// while a call runs, at the level of the file descriptor, so that all the
// entry writes is caught: printf, writes of worker threads, writes to the
// descriptor itself.
#pragma once

#include <cstdio>
#include <string>

namespace builtin_host {

class StreamCapture {
 public:
  // Throws std::runtime_error when no temporary file can be made.
  explicit StreamCapture(std::FILE* stream);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Restores the stream and returns what was written to it.
  std::string finish();

 private:
  std::FILE* stream_;
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace builtin_host
