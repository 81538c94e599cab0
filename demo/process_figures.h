// What the demo programs report of their own run: seconds since a moment,
// and a field of /proc/self/status.
#pragma once

#include <chrono>
#include <string>

namespace demo {

double seconds_since(std::chrono::steady_clock::time_point t);

// A field of /proc/self/status in bytes ("VmHWM:"); -1 where the system
// does not say.
double status_bytes(const std::string& field);

}  // namespace demo
