// Internal: where the view layer writes its diagnostic lines.
#pragma once

#include <functional>
#include <string>

namespace qor::platform::ui {

// Where the view layer writes its few diagnostic lines (broken constraints, layout that does not settle).
// Standard error until a sink is installed; the SDK's logger installs itself here.
using UiLogSink = std::function<void(const std::string& line)>;

// Installs `sink` (an empty one restores standard error) and returns the previous one.
UiLogSink setUiLogSink(UiLogSink sink);
void uiLog(const std::string& line);

}  // namespace qor::platform::ui
