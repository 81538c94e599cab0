/*
 * Measures elapsed time on a clock that never runs backwards and reads the kernel's figures for
 * this process.
 */
#include "process_figures.h"

#include <cstdlib>
#include <fstream>

namespace demo {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The kernel writes these sizes in kB, hence 1024.
  while (std::getline(in, line))
    if (line.compare(0, field.size(), field) == 0) return std::strtod(line.c_str() + field.size(), nullptr) * 1024;
  return -1;
}

}  // namespace demo
