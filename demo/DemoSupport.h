#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/Rect.h"

namespace qor::testkit {
class EmbeddedAdService;
}  // namespace qor::testkit

namespace qor::platform {
namespace ui {
class Window;
}  // namespace ui
}  // namespace qor::platform

namespace qordemo {

// Lays the window out and writes its PNG as `name` into the run's output folder, shown with the current scene
// there; a failure is printed, never fatal.
void writeSnapshot(qor::platform::ui::Window& window, const std::string& name);

// Virtual time passes in 0.1 s steps, the main queue (and the video cache's queue when asked) settled at each, so
// the timeline is the same on every run; until `done` holds, false after `limitSeconds`.
bool advanceUntil(qor::platform::ManualClock& clock, const std::function<bool()>& done, double limitSeconds = 5,
                  bool settleVideoCache = false);

// Runs the main queue until the video cache and the image loader have no download in flight and no player still
// opens what a download brought (at most twenty seconds of real time each). A show plays once its video has come
// in, and a picture shows once it is in, and both take real time: virtual time waits for them, so the timeline is
// the same on a fast machine and a slow one.
void waitForDownloads();

// Asks the video cache until it answers with its stored copy of `url` (at most ten seconds of real time), then
// waits for the players its download fed to open (at most twenty).
bool waitUntilVideoCached(const std::string& url);

// Taps, waits for the system opener to be asked, and prints what it was asked.
void tapAndPrintActions(const std::function<void()>& tap);

// The virtual clock of a section's shows, installed for its lifetime, with each event noted at its time since the
// current show began. A step is 0.1 s: what it sets off on the main queue runs, the video cache settles, and work
// handed to other queues is waited for in real time until `settled` holds (the clock's own predicate when none is
// given), so every event lands in the step it belongs to however busy the machine is.
class ShowClock {
public:
    explicit ShowClock(std::function<bool()> settled = {});

    void restart() { startedAt_ = now(); }
    std::int64_t now() const { return clock_->uptimeNanos(); }
    std::int64_t sinceStart() const { return now() - startedAt_; }
    void note(const std::string& what) const;

    void step(const std::function<bool()>& settled = {});
    // Steps until `done` holds; false after `limitSeconds`.
    bool runUntil(const std::function<bool()>& done, double limitSeconds);
    void runFor(double seconds);

    static constexpr std::int64_t kStepNanos = 100'000'000;

private:
    std::shared_ptr<qor::platform::ManualClock> clock_;
    qor::platform::ScopedClock scoped_;
    std::function<bool()> settled_;
    std::int64_t startedAt_ = 0;
};

// Taps, waits for the system opener to be asked, and notes what it was asked on the show's clock; with
// `settleFirst` the main queue runs out before the notes.
void tapAndNoteActions(const ShowClock& clock, const std::function<void()>& tap, bool settleFirst);

// Tracking requests go out concurrently: waits (in real time, up to `waitSeconds`) until at least `atLeast` hits
// arrived after the first `before`, gives any others `graceSeconds`, then prints them in a fixed order under
// "  tracking hits the service received for <what>: <n>", one "<method> <path>[?<query>] -> <status>" a line.
// `shownQuery` rewrites each query for the listing (an empty result drops it); none keeps it as received.
struct TrackingListing {
    std::size_t atLeast = 0;
    double waitSeconds = 5;
    double graceSeconds = 0.5;
    std::function<std::string(const std::string&)> shownQuery;
};
void printTrackingHits(const qor::testkit::EmbeddedAdService& service, std::size_t before, std::string_view what,
                       const TrackingListing& listing = {});

}  // namespace qordemo
