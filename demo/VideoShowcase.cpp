/*
 * Loads one video ad and one full-screen video ad from the embedded service, then presents them
 * three times: the video ad to its end, the full-screen ad until its close button is tapped, and
 * the video ad again from the disk cache. The loads come first; after them a manual clock takes
 * over, so playback times in the printout are virtual. One delegate is shared by all three shows
 * and must be restarted before each. The shows depend on their order, because the third expects
 * the file whose download the first waited for. The answer is true only if every checked step
 * succeeded.
 */
#include "demo/VideoShowcase.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/core/QORSdk.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoAdLoadRequest.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"
#include "qor/views/QORVideoCloseButton.h"
#include "testing/EmbeddedAdService.h"
#include "testing/EmbeddedMediaRoute.h"

namespace qordemo {

namespace {

using namespace qor;
using platform::MainLoop;
using platform::ManualClock;
using platform::ui::Rect;
using platform::ui::Window;
using testkit::EmbeddedAdService;

constexpr Rect kPhone{0, 0, 390, 844};
// The service's video is the 8 s test clip.
constexpr double kVideoSeconds = 8;

// What the host's video delegate hears, each line with the virtual time since the ad was put on screen.
class VideoTimeline final : public QORVideoAdViewDelegate {
public:
    // Takes its own share of the clock and starts counting at once, so a line noted before the
    // first explicit restart still has a valid origin.
    explicit VideoTimeline(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) { restart(); }

    // Call before each show. Without it a second show would inherit the flags of the one before,
    // and a wait on completed would end at once.
    void restart() {
        startedAt_ = clock_->uptimeSeconds();
        completed = closed = false;
    }
    // Prints time relative to the last restart: restarted at uptime 1000.0 and called at 1004.6,
    // it prints +4.6 s.
    void note(const std::string& what) const {
        say("    +%.1f s  %s\n", clock_->uptimeSeconds() - startedAt_, what.c_str());
    }

    void videoAdViewDidCache(const QORVideoAdData&) override { note("delegate: cached"); }
    void videoAdViewDidRender(const QORVideoAdData&) override { note("delegate: rendered"); }
    void videoAdViewDidClick(const QORVideoAdData&, std::optional<platform::ui::Point>) override {
        note("delegate: clicked");
    }
    void videoAdViewDidClose(const QORVideoAdData&) override {
        closed = true;
        note("delegate: closed");
    }
    void videoAdViewDidStart(const QORVideoAdData&) override { note("delegate: started"); }
    void videoAdViewDidComplete(const QORVideoAdData&) override {
        completed = true;
        note("delegate: completed");
    }
    void videoAdViewDidSkip(const QORVideoAdData&) override { note("delegate: skipped"); }
    void videoAdViewDidFailPlayback(const QORVideoAdData&, const QORError& error) override {
        note("delegate: playback failed: " + error.debugDescription);
    }
    void videoAdViewDidFailAction(const QORVideoAdData&, const QORError& error) override {
        note("delegate: action failed: " + error.debugDescription);
    }

    // Polled by the show function to decide whether a presentation went as expected; the delegate
    // calls set them and only restart clears them.
    bool completed = false;
    bool closed = false;

private:
    std::shared_ptr<ManualClock> clock_;
    double startedAt_ = 0;
};

// Turns a callback load into a blocking one by running the main loop until the callback has stored
// a value or the limit of 20 is reached; an empty optional means no answer came. Result must be
// named by the caller, since it can't be deduced from the arguments.
template <class Result, class Request, class Load>
std::optional<Result> loadOne(const Request& request, Load load) {
    // Held by shared pointer and captured by value, so a callback arriving after the wait was
    // given up still writes to live memory.
    auto result = std::make_shared<std::optional<Result>>();
    load(request, [result](const Result& value) { *result = value; });
    MainLoop::shared().runUntil([&] { return result->has_value(); }, 20);
    return *result;
}

void printLoaded(const char* what, const std::optional<QORVideoAdData>& ad, const EmbeddedAdService& service) {
    if (!ad) {
        say("  %s: no playable video\n", what);
        return;
    }
    std::string url = ad->videoAsset.url;
    // Replaces the service's base address by a fixed word, so the base address followed by
    // /clip.mp4 prints as <service>/clip.mp4. Other URLs print whole.
    if (url.starts_with(service.baseUrl())) url = "<service>" + url.substr(service.baseUrl().size());
    say("  %s: bid %s, video %s, skippable after %lld s\n", what, ad->bidId.c_str(), url.c_str(),
        static_cast<long long>(ad->skipAfterSeconds.value_or(0)));
}

// What the view's player plays now: the video cache's download as it arrives, the remote URL or a cached file.
std::string playing(const QORVideoAdView& view) {
    const auto& player = view.playerView().player();
    const auto item = player ? player->currentItem() : nullptr;
    if (!item) return "nothing";
    // Asked before the URL is looked at, so an item fed by the running download is reported as
    // such whatever its URL says.
    if (item->playsArrivingMedia()) return "the video cache's one download of it as it arrives";
    const std::string url = item->url().absoluteString();
    if (!url.starts_with("file://")) return "the remote URL (the video cache downloads it meanwhile)";
    const auto path = std::filesystem::path(url.substr(7));
    const auto cache = QORVideoDiskCache::shared()->configuration().directoryURL;
    // The parent must equal the cache directory exactly; a file in a subfolder of it counts as
    // outside.
    if (path.parent_path() != cache) return "a file outside the cache";
    return "the cached file <cache>/<key>" + path.extension().string();
}

// Prints the player's source once, at its first progress tick.
void reportPlayer(QORVideoAdView& view, const VideoTimeline& timeline) {
    // The flag lives inside the closure, so each call of this function allows one more line. The
    // view is captured by reference because it stores the callback itself; a shared pointer there
    // would keep it alive forever. The timeline must outlive the view's playback.
    view.onPlaybackProgress = [&view, &timeline, told = false](double, double) mutable {
        if (told) return;
        told = true;
        timeline.note("player: playing " + playing(view));
    };
}

}  // namespace

bool showVideoAds(EmbeddedAdService& service, QORSdk& sdk) {
    const std::size_t hitsBefore = service.trackingHits().size();

    say("qor-demo: loading a video ad (ms-video-1) and a full-screen video ad (ms-video-2)\n");
    // Queued in the same order as the loads below, which run one after the other: the first fill
    // is meant for ms-video-1, the second for ms-video-2.
    service.scriptNextAd(service.videoFillHere());
    service.scriptNextAd(service.fullScreenVideoFillHere());
    const QORVideoAdLoadRequest videoRequest{.mediaSiteId = "ms-video-1",
                                             .tagId = "tag-v",
                                             .width = 1280,
                                             .height = 720,
                                             .imageCount = 1,
                                             .dplink = 1,
                                             .apiAdType = 6};
    const auto video = loadOne<QORVideoAdLoadResult>(
        videoRequest, [&](const auto& r, auto done) { sdk.loadVideoAd(r, std::move(done)); });
    const QORFullScreenVideoAdLoadRequest fullRequest{
        .mediaSiteId = "ms-video-2", .tagId = "tag-fv", .width = 1080, .height = 1920, .imageCount = 1, .dplink = 1};
    const auto full = loadOne<QORFullScreenVideoAdLoadResult>(
        fullRequest, [&](const auto& r, auto done) { sdk.loadFullScreenVideoAd(r, std::move(done)); });
    // Two levels can be empty: the outer optional when no answer came in time, the inner data when
    // the answer held no ad. Everything below dereferences both without asking again.
    if (!video || !full || !video->videoData || !full->fullScreenVideoData) {
        say("  a video load failed\n");
        return false;
    }
    printLoaded("video", video->videoData, service);
    printLoaded("full-screen video", full->fullScreenVideoData, service);

    // Starts from the current clock's date and uptime, read before the replacement is installed,
    // so time goes on from there without a jump.
    auto clock =
        std::make_shared<ManualClock>(platform::Clock::current()->now(), platform::Clock::current()->uptimeNanos());
    // Replaces the current clock until this function returns, so it has to stay in scope for all
    // three shows.
    platform::ScopedClock scoped(clock);
    auto timeline = std::make_shared<VideoTimeline>(clock);
    auto window = Window::make(kPhone);
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    say("qor-demo: showing them in a phone-sized window (%.0f x %.0f points) on a virtual clock\n", kPhone.width(),
        kPhone.height());
    bool allShown = true;

    // Spans the full phone width, from y 120 to 380. The first and third shows both use it, each
    // removing its view afterwards.
    const auto slot = platform::ui::View::make(Rect{0, 120, 390, 260});
    root->view().addSubview(slot);
    {
        say("  video ad view, played to its end\n");
        timeline->restart();
        auto view = sdk.showVideoAd(*video->videoData, *slot, timeline, QORVideoAdView::initialExposureConfig);
        reportPlayer(*view, *timeline);
        window->layoutIfNeeded();
        // The wait stands left of && so that it runs even after an earlier failure. Its limit is 8
        // + 2 = 10 virtual seconds, leaving room for the start delay before the clip.
        allShown = advanceUntil(
                       *clock, [&] { return timeline->completed; }, kVideoSeconds + 2, true) &&
                   allShown;
        writeSnapshot(*window, "video-ad.png");
        // The download runs on real time over the loopback connection. The view's request keeps it going: once
        // the view is gone with nobody else asking, the cache stops it and keeps what it has for later.
        allShown = waitUntilVideoCached(video->videoData->videoAsset.url) && allShown;
        view->removeFromSuperview();
    }
    {
        say("  full-screen video ad, closed after 4.6 s (before its skip offset)\n");
        timeline->restart();
        auto container = sdk.showFullScreenVideoAd(*full->fullScreenVideoData, *root, timeline,
                                                   QORVideoAdView::initialExposureConfig);
        if (container->adView()) reportPlayer(*container->adView(), *timeline);
        window->layoutIfNeeded();
        // Past the creative's fade-in, as for the video ad shown again.
        advanceUntil(
            *clock, [] { return false; }, 4.6, true);
        // The condition above is never true, so the wait simply advances 4.6 s and its result is
        // ignored. With a start at about 1.1 s, some 3.5 s of the 8 s clip have played, past the 3
        // s fade-in.
        writeSnapshot(*window, "full-screen-video-ad.png");
        if (container->adView()) platform::ui::EventInjector(*window).tap(container->adView()->closeButton());
        // Runs what the tap left queued on the main loop, so that the close and the dismissal are
        // done before they are checked.
        MainLoop::shared().drain();
        // Also true if nothing was ever presented, which is why the result below needs the
        // delegate's close as well. Without an ad view no tap is sent.
        const bool dismissed = root->presentedViewController() == nullptr;
        timeline->note(dismissed ? "container dismissed" : "container still presented");
        allShown = allShown && timeline->closed && dismissed;
    }
    {
        say("  the video ad shown again\n");
        timeline->restart();
        auto view = sdk.showVideoAd(*video->videoData, *slot, timeline, QORVideoAdView::initialExposureConfig);
        reportPlayer(*view, *timeline);
        window->layoutIfNeeded();
        // Past the creative's fade-in (its first three seconds, from the start at about 1.1 s).
        advanceUntil(
            *clock, [] { return false; }, 4.6, true);
        writeSnapshot(*window, "video-ad-again.png");
        // Checked while the view is still in place, as its player is what gets asked. Only the
        // answer for a file directly in the cache directory begins with these words, so rewording
        // it in playing() would break this check.
        allShown = allShown && playing(*view).starts_with("the cached file");
        view->removeFromSuperview();
    }
    // The hit count taken on entry, before the loads, marks where this run's tracking begins.
    printTrackingHits(service, hitsBefore, "these shows");
    say("  snapshots: video-ad.png, full-screen-video-ad.png, video-ad-again.png\n");
    return allShown;
}

}  // namespace qordemo
