// The three ways a front-end run ends besides success, each with its exit
// code: a wrong command line, a file or variable that cannot be used, and
// inputs that were read but rejected.
#pragma once

#include <stdexcept>

namespace frontend {

constexpr int exit_success = 0;
constexpr int exit_rejected = 1;  // the module rejected the input, training failed, bad model
constexpr int exit_usage = 2;     // wrong command line, or a file or variable that cannot be used

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file holds no variable of the name sought.
struct MissingVariableError : FileError {
  using FileError::FileError;
};

struct DataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace frontend
