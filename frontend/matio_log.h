// libmatio reports problems through a log function; its messages would
// break the one-line errors of the front end, so they are kept, not
// printed, and the last one completes the front end's own message.
#pragma once

#include <string>

namespace frontend {

// Installs the keeping log function (once) and forgets the last message.
void quiet_matio();
// The last message since quiet_matio(), or `fallback` when there is none.
std::string matio_reason(const std::string& fallback);

}  // namespace frontend
