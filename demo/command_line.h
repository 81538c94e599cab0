// The command-line reading the demo programs share: options with values,
// numbers and counts, and the error a wrong command line raises.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace demo {

// A wrong command line; the programs print it above their usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Walks argv from argument `first` on:
//   for (Arguments args(argc, argv, 2); args.next();)
//     if (args.arg() == "--images") images = count(args.value(), args.arg());
class Arguments {
 public:
  Arguments(int argc, char** argv, int first) : argc_(argc), argv_(argv), at_(first - 1) {}
  // Moves to the next argument; false when there is none.
  bool next();
  const std::string& arg() const { return arg_; }
  // Takes the argument after the current one as its value; UsageError
  // "<option> needs a value" when there is none.
  std::string value();

 private:
  int argc_;
  char** argv_;
  int at_;
  std::string arg_;
};

// A finite number; UsageError "<option> needs a number, not '<text>'" for
// anything else.
double number(const std::string& text, const std::string& option);

// A whole number from 1 to 10^9; UsageError "<option> needs a whole number
// of <what>" for anything else.
std::size_t count(const std::string& text, const std::string& option, const std::string& what);

}  // namespace demo
