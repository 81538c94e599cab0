// A double's bit pattern and back, for the tests that compare results bit
// for bit (signed zeros and NaN payloads included).
#pragma once

#include <cstdint>
#include <cstring>

namespace fixtures {

inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

}  // namespace fixtures
