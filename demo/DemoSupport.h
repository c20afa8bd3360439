#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qor/platform/ui/Rect.h"

namespace qor::platform {
class ManualClock;
namespace ui {
class Window;
struct Color;
}  // namespace ui
}  // namespace qor::platform

namespace qordemo {

// A new folder under the temporary directory for one section's pictures: qor-demo-<section>-<8 hex digits>.
std::filesystem::path makeSnapshotFolder(std::string_view section);

// Lays the window out and writes its PNG into `folder`; a failure is printed, never fatal.
void writeSnapshot(qor::platform::ui::Window& window, const std::filesystem::path& folder, const std::string& name);

// The simulated media platform plays every video for `seconds`, ready after 0.2 s, showing a still of `colour`.
void playEveryVideoFor(double seconds, qor::platform::ui::Size still, const qor::platform::ui::Color& colour);

// Virtual time passes in 0.1 s steps, the main queue (and the video cache's queue when asked) settled at each, so
// the timeline is the same on every run; until `done` holds, false after `limitSeconds`.
bool advanceUntil(qor::platform::ManualClock& clock, const std::function<bool()>& done, double limitSeconds = 5,
                  bool settleVideoCache = false);

// Taps, waits for the system opener to be asked, and prints what it was asked.
void tapAndPrintActions(const std::function<void()>& tap);

}  // namespace qordemo
