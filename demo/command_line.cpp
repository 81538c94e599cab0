/*
 * Steps through argv and turns option values into checked numbers, raising UsageError for bad
 * input.
 */
#include "command_line.h"

#include <cmath>
#include <cstdlib>

namespace demo {

bool Arguments::next() {
  if (++at_ >= argc_) return false;
  arg_ = argv_[at_];
  return true;
}

std::string Arguments::value() {
  if (at_ + 1 >= argc_) throw UsageError(arg_ + " needs a value");
  // Moves at_ but leaves arg_, so arg() still names the option.
  return argv_[++at_];
}

double number(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, as strtod then also stops at the terminator; 12x fails on *end,
  // 1e999 as infinite.
  if (text.empty() || *end || !std::isfinite(v)) throw UsageError(option + " needs a number, not '" + text + "'");
  return v;
}

std::size_t count(const std::string& text, const std::string& option, const std::string& what) {
  const double v = number(text, option);
  // Accepts 1e3 as 1000; the bounds also keep the cast in range.
  if (!(v >= 1) || v != std::floor(v) || v > 1e9) throw UsageError(option + " needs a whole number of " + what);
  return static_cast<std::size_t>(v);
}

}  // namespace demo
