/*
 * Counts passing and failing checks in file-wide totals and prints a line for each failure,
 * prefixed with the group name set last; passing checks print nothing.
 */
#include "check.h"

#include <cstdio>

namespace check {

namespace {
int pass_count = 0;
int fail_count = 0;
std::string current;
}  // namespace

void group(const std::string& name) { current = name; }

bool expect(bool ok, const std::string& name, const std::string& detail) {
  if (ok) {
    ++pass_count;
    return true;
  }
  ++fail_count;
  std::printf("FAIL %s / %s%s%s\n", current.c_str(), name.c_str(), detail.empty() ? "" : ": ",
              detail.c_str());
  return false;
}

int passed() { return pass_count; }
int failed() { return fail_count; }

}  // namespace check
