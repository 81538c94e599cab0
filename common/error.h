// The one exception type of the core. Every failure the host should hear of
// (bad input, a size that cannot be represented, memory exhausted) is thrown
// as an Error carrying a host identifier "Pelvandor:<mnemonic>" and a message
// that says what was wrong and what is expected. The entry catches it and
// reports it to the host as its last act.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace pelvandor {

class Error : public std::exception {
 public:
  Error(const char* identifier, std::string message)
      : identifier_(identifier), message_(std::move(message)) {}
  const char* identifier() const noexcept { return identifier_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  const char* identifier_;  // always a string literal
  std::string message_;
};

// Throws an Error whose message is formatted printf-style.
[[noreturn]] void fail(const char* identifier, const char* format, ...)
#if defined(__MINGW32__)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))  // MinGW's own printf, which knows %zu
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// "Pelvandor:<mnemonic>" as "<room>:<mnemonic>" (written into `out`), for
// the entries whose errors carry their own function's name; any other
// identifier as it is.
const char* identifier_in_room(const char* identifier, const char* room, char* out, std::size_t out_size);

}  // namespace pelvandor
