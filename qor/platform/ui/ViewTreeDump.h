// Internal: a view tree as text, one line per view.
#pragma once

#include <string>

namespace qor::platform::ui {

class View;

// One line per view, depth-first, indented two spaces per level:
//   <Class> [id=<accessibility id>] frame=(x, y; w x h) [hidden] [alpha=a] [text="..."]
// The frame is in the window's coordinates (the root's when not in a window); numbers print with at most
// three decimals. Meant for tests and log lines.
std::string dumpViewTree(const View& root);

}  // namespace qor::platform::ui
