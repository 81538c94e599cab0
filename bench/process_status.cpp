/*
 * Scans /proc/self/status line by line for the field name followed directly by a colon; a missing
 * file or field leaves the result at 0.
 */
#include "process_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

long status_kb(const char* field) {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
  }
  return kb;
}

}  // namespace bench
