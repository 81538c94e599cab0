// A minimal test harness: named checks, counted, failures explained.
#pragma once

#include <string>

namespace check {

// Records one check; prints "FAIL <name>: <detail>" when it failed.
bool expect(bool ok, const std::string& name, const std::string& detail = "");
// Starts a group of checks; failures inside are reported with its name.
void group(const std::string& name);
int passed();
int failed();

}  // namespace check
