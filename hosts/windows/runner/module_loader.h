// Loads a module the way MATLAB does, by file name at run time, and finds
// its mexFunction.
#pragma once

#include <string>

#include "testhost.h"

// Null, with the reason in `error`, when the module cannot be loaded or has
// no mexFunction.
MexEntry load_entry(const char* path, std::string& error);
