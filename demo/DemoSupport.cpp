/*
 * Keeps the demo's output repeatable by pairing virtual time with bounded real-time waits.
 * Stepping functions advance a manual clock by 0.1 s, then let the video cache's queue and the
 * main queue catch up before the next step. The tap and tracking helpers count what was logged
 * beforehand, wait for more, and report only the new entries. Text goes through say(), and
 * pictures through the current DemoOutput.
 */
#include "demo/DemoSupport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "demo/DemoOutput.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/app/URLOpenService.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "testing/EmbeddedAdService.h"
#include "testing/VideoSettled.h"

namespace qordemo {

using namespace qor;

namespace {

// A hidden view is skipped with its whole subtree, since nothing below it is drawn and waiting for
// it could use up the time limit. The search continues inside a backdrop it finds.
void collectBackdropsOnShow(platform::ui::View& view, std::vector<std::shared_ptr<QORVideoBackdropView>>& into) {
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden()) continue;
        if (auto backdrop = std::dynamic_pointer_cast<QORVideoBackdropView>(sub)) into.push_back(backdrop);
        collectBackdropsOnShow(*sub, into);
    }
}

// A video backdrop's blurred still is fetched, decoded and blurred in real time, beside the virtual clock: the
// snapshot waits for each one on show (bounded), so what the pictures hold does not depend on the machine's load.
void waitForBackdrops(platform::ui::Window& window) {
    std::vector<std::shared_ptr<QORVideoBackdropView>> backdrops;
    collectBackdropsOnShow(window, backdrops);
    // With no backdrops all_of is true, so there is nothing to wait for. The result is ignored:
    // after five seconds the snapshot is taken with whatever is there.
    platform::MainLoop::shared().runUntil(
        [&] { return std::ranges::all_of(backdrops, [](const auto& b) { return b->showsPicture(); }); }, 5);
}

}  // namespace

void writeSnapshot(platform::ui::Window& window, const std::string& name) {
    window.layoutIfNeeded();
    waitForBackdrops(window);
    DemoOutput* output = currentOutput();
    const auto path = output != nullptr ? output->claim(name) : std::nullopt;
    // The name is claimed before the write, so it stays used up if writing fails. Only a
    // successful write reaches addSnapshot(), which keeps the page from naming a picture that was
    // not written.
    if (output == nullptr || !path || !platform::ui::Snapshot::writePng(window, path->string())) {
        say("    snapshot: could not write %s\n", name.c_str());
        return;
    }
    output->addSnapshot(name);
}

void waitForDownloads() {
    platform::MainLoop::shared().runUntil(testkit::videoSettled, 20);
    platform::MainLoop::shared().runUntil([] { return ImageRequestPool::shared().pendingCount() == 0; }, 20);
    // The answers a finished download posted to the main queue land before virtual time moves on.
    QORVideoDiskCache::shared()->stateQueue()->sync([] {});
    // The order matters: the sync lets the cache's queue post its answers, and the drain then runs
    // them.
    platform::MainLoop::shared().drain();
}

bool advanceUntil(platform::ManualClock& clock, const std::function<bool()>& done, double limitSeconds,
                  bool settleVideoCache) {
    // done() is tested before the limit, so a condition met by the last step still counts. With a
    // limit of 0.25, steps start at 0, 0.1 and 0.2; if done() still fails at 0.3, the result is
    // false.
    for (double passed = 0; !done(); passed += 0.1) {
        if (passed > limitSeconds) return false;
        if (settleVideoCache) waitForDownloads();
        clock.advance(0.1);
        if (settleVideoCache) QORVideoDiskCache::shared()->stateQueue()->sync([] {});
        platform::MainLoop::shared().drain();
    }
    return true;
}

void tapAndPrintActions(const std::function<void()>& tap) {
    using platform::URLOpenService;
    // Requests accumulate across taps, so the count before this tap marks where its own begin. The
    // wait ends at the first new one; if none comes within three seconds, nothing is printed.
    const std::size_t from = URLOpenService::shared().requests().size();
    tap();
    platform::MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > from; }, 3);
    const auto requests = URLOpenService::shared().requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const bool open = requests[i].kind == URLOpenService::RequestKind::open;
        say("    action: %s %s\n", open ? "opened" : "asked whether an app opens", requests[i].url.c_str());
    }
}

// The new clock takes over the current clock's readings, so time does not jump when it is
// installed. clock_ must stay declared before scoped_, which is constructed from it.
ShowClock::ShowClock(std::function<bool()> settled)
    : clock_(std::make_shared<platform::ManualClock>(platform::Clock::current()->now(),
                                                     platform::Clock::current()->uptimeNanos())),
      scoped_(clock_),
      settled_(std::move(settled)) {}

void ShowClock::note(const std::string& what) const {
    say("    +%.1f s  %s\n", static_cast<double>(sinceStart()) / 1e9, what.c_str());
}

void ShowClock::step(const std::function<bool()>& settled) {
    clock_->advanceNanos(kStepNanos);
    QORVideoDiskCache::shared()->stateQueue()->sync([] {});
    platform::MainLoop::shared().drain();
    const std::function<bool()>& until = settled ? settled : settled_;
    // The predicate is waited for only after the step's own work has run, and the second drain
    // runs what the awaited work posted. With no predicate from either source, the step ends here.
    if (until) {
        platform::MainLoop::shared().runUntil(until, 10);
        platform::MainLoop::shared().drain();
    }
}

bool ShowClock::runUntil(const std::function<bool()>& done, double limitSeconds) {
    for (double passed = 0; !done(); passed += 0.1) {
        if (passed > limitSeconds) return false;
        step();
    }
    return true;
}

void ShowClock::runFor(double seconds) {
    // The 1000 ns of slack stops floating-point rounding from adding a step: 0.3 s gives a target
    // of 299,999,000 ns, reached by the third step. Other lengths round up, so 0.25 s also takes
    // three.
    const std::int64_t until = sinceStart() + static_cast<std::int64_t>(seconds * 1e9) - 1000;
    while (sinceStart() < until) step();
}

void tapAndNoteActions(const ShowClock& clock, const std::function<void()>& tap, bool settleFirst) {
    using platform::URLOpenService;
    const std::size_t from = URLOpenService::shared().requests().size();
    tap();
    platform::MainLoop::shared().runUntil([&] { return URLOpenService::shared().requests().size() > from; }, 3);
    // The wait above stops at the first request; draining lets main-queue work already posted add
    // its own before the list is read.
    if (settleFirst) platform::MainLoop::shared().drain();
    const auto requests = URLOpenService::shared().requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const bool open = requests[i].kind == URLOpenService::RequestKind::open;
        clock.note(std::string("action: ") + (open ? "opened " : "asked whether an app opens ") + requests[i].url);
    }
}

bool waitUntilVideoCached(const std::string& url) {
    const auto parsed = platform::URL::parse(url);
    if (!parsed) return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        bool answered = false;
        bool stored = false;
        const auto request =
            QORVideoDiskCache::shared()->requestVideo(*parsed, std::nullopt, [&](const platform::URL& playable) {
                answered = true;
                // Only a file URL counts as the stored copy; any other answer leads to another
                // attempt after a short pause.
                stored = playable.isFileURL();
            });
        platform::MainLoop::shared().runUntil([&] { return answered; }, 1);
        if (stored) return platform::MainLoop::shared().runUntil(testkit::videoSettled, 20);
        // A predicate that never holds makes this a 0.02 s pause during which the main queue keeps
        // running. Over 500 attempts the pauses add up to ten seconds, apart from time spent
        // waiting for answers.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.02);
    }
    return false;
}

void printTrackingHits(const testkit::EmbeddedAdService& service, std::size_t before, std::string_view what,
                       const TrackingListing& listing) {
    auto& loop = platform::MainLoop::shared();
    if (listing.atLeast > 0) {
        // before is a count taken earlier by the caller: with before 4 and atLeast 2, the wait
        // ends at six hits and the listing starts at index 4.
        loop.runUntil([&] { return service.trackingHits().size() >= before + listing.atLeast; }, listing.waitSeconds);
    }
    if (listing.graceSeconds > 0) loop.runUntil([] { return false; }, listing.graceSeconds);
    std::vector<std::string> lines;
    const auto all = service.trackingHits();
    for (std::size_t i = before; i < all.size(); ++i) {
        const std::string query = listing.shownQuery ? listing.shownQuery(all[i].query) : all[i].query;
        // The question mark appears only with a query, giving for example "GET /hit?a=1 -> 200" or
        // "GET /hit -> 200".
        lines.push_back(all[i].method + " " + all[i].path + (query.empty() ? "" : "?") + query + " -> " +
                        std::to_string(all[i].status));
    }
    // Concurrent requests arrive in varying order; sorting the finished text makes the listing the
    // same for the same set of hits.
    std::sort(lines.begin(), lines.end());
    say("  tracking hits the service received for %.*s: %zu\n", static_cast<int>(what.size()), what.data(),
        lines.size());
    for (const auto& line : lines) say("    %s\n", line.c_str());
}

}  // namespace qordemo
