// Public: when the Android-style layer's report actions run.
#pragma once

#include <functional>

namespace qor {

// When the Android-style layer's report actions run, always on the main thread: exposure 100 ms after it is
// scheduled, an interrupted exposure and an invalid click 50 ms after, a valid click at once. After shutdown()
// delayed actions are dropped, both those scheduled later and those still waiting for their time; valid
// clicks still run.
class ReportTimingManager {
public:
    ReportTimingManager() = delete;

    // An action runs at most once; it may be handed across threads.
    using ReportAction = std::function<void()>;

    static constexpr int kExposureDelayMs = 100;
    static constexpr int kInterruptedExposureDelayMs = 50;
    static constexpr int kInvalidClickDelayMs = 50;

    static void scheduleExposureReport(ReportAction action);
    static void scheduleInterruptedExposureReport(ReportAction action);
    static void scheduleInvalidClickReport(ReportAction action);
    // Posted to the main queue at once, shut down or not.
    static void scheduleValidClickReport(ReportAction action);

    static void shutdown();
    static void resetForTesting();
    static bool isShutdown();
};

}  // namespace qor
