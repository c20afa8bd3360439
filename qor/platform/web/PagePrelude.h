#pragma once

#include <string_view>

namespace qor::platform::web {

// The script that gives a fresh heap the page surface of a browser window. Compiled as a function of the host's
// native functions and the global object; it returns the entry points the engine calls.
std::string_view pagePreludeSource();

}  // namespace qor::platform::web
