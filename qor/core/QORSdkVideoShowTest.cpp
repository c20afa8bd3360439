// The video show paths end to end: a video ad loaded over the embedded service, shown, and shown again from the
// copy the video cache keeps in the caches directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/media/PlayerItem.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Date.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoAdLoadRequest.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoDiskStore.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/AdRequestFixtures.h"
#include "testing/RecordingVideoAdViewDelegate.h"
#include "testing/SdkTestHost.h"
#include "testing/VideoSettled.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::Snapshot;
using Lines = std::vector<std::string>;

const QORVideoAdLoadRequest kVideo = testkit::videoAdRequest();

// Matches by prefix: "didCache" counts such lines whatever follows, while "didStart " plus a bid
// id counts one ad's starts.
std::size_t count(const Lines& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : lines) n += line.starts_with(prefix) ? 1 : 0;
    return n;
}

// Distinct colours among every 7th pixel: a blank or one-colour drawing has one.
std::size_t colourCount(const Image& image) {
    // Each pixel is four bytes, so the step is 28 bytes, and i + 3 keeps the last read inside the
    // buffer. A 750 by 600 picture has 450,000 pixels, of which 64,286 are sampled. An empty image
    // gives 0.
    std::set<std::uint32_t> colours;
    const auto& rgba = image.rgba();
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
        // The four channels are packed into one 32-bit number, so colours that differ only in
        // alpha also count as distinct.
        colours.insert(static_cast<std::uint32_t>(rgba[i]) << 24 | static_cast<std::uint32_t>(rgba[i + 1]) << 16 |
                       static_cast<std::uint32_t>(rgba[i + 2]) << 8 | rgba[i + 3]);
    }
    return colours.size();
}

// Gives each test an initialized SDK and a key window whose root view holds the container that ads
// are shown in. The journal collects the delegate's calls as text lines, which the tests count and
// compare.
class QORSdkVideoShowTest : public ::testing::Test {
protected:
    QORSdkVideoShowTest() {
        host_.sdk->initialize(host_.configuration());
        window_->makeKeyAndVisible();
        window_->setRootViewController(root_);
        root_->view().addSubview(container_);
        // The sizes expected later come from this frame: 375 by 300 points is 750 pixels wide at
        // scale 2 and 900 pixels high at scale 3.
        container_->setFrame(Rect{0, 0, 375, 300});
    }
    // The container leaves the view tree first, then the main loop runs what is still queued,
    // while the host, window and delegate are alive to receive it.
    ~QORSdkVideoShowTest() override {
        container_->removeFromSuperview();
        MainLoop::shared().drain();
    }

    // The service's answer is set before the request goes out, and the callback is waited for, so
    // callers get a finished ad.
    QORVideoAdData load() {
        host_.setAdAnswer(host_.service.videoFillHere());
        testkit::Received<QORVideoAdLoadResult> received;
        host_.sdk->loadVideoAd(kVideo, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        const auto result = received.first();
        EXPECT_EQ(result.status, QORVideoAdLoadStatus::success);
        return *result.videoData;
    }
    // Lets the manual clock run in steps while the cache and the tracking hits take their real time.
    void play(platform::ManualClock& clock, double seconds) {
        // The show waits for the cache's download before it plays; the clock moves on only once the video is here.
        EXPECT_TRUE(MainLoop::shared().runUntil(testkit::videoSettled, 20));
        // A duration of 1.5 takes fifteen steps of 0.1. One big jump would give the queues no turn
        // in between.
        for (double passed = 0; passed < seconds; passed += 0.1) {
            clock.advance(0.1);
            // The empty block waits behind work already on the cache's state queue. Draining the
            // main loop comes after it, so callbacks posted by that work run within the same step.
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            MainLoop::shared().drain();
        }
    }
    // A view without a player or a current item gives an empty string, so a comparison fails
    // instead of a null pointer being read.
    static std::string playedURL(const QORVideoAdView& view) {
        const auto& player = view.playerView().player();
        const auto item = player ? player->currentItem() : nullptr;
        return item ? item->url().absoluteString() : "";
    }
    // Looks into the cache's directory through a store of its own, after letting queued cache work
    // finish. An address that does not parse, or any lookup outcome other than Fresh, gives false.
    static bool cachedFresh(const std::string& url) {
        const auto& cache = QORVideoDiskCache::shared();
        cache->stateQueue()->sync([] {});
        QORVideoDiskStore store(cache->configuration(), platform::FileManager::defaultManager());
        const auto source = platform::URL::parse(url);
        return source &&
               std::holds_alternative<QORVideoDiskStore::Fresh>(store.lookup(
                   video_cache::cacheKey(*source, std::nullopt), *source, std::nullopt, platform::Date::now()));
    }
    // Hits are counted anew on each poll, since they arrive while the loop runs. More than n hits
    // also pass, so this proves a lower bound, not an exact count.
    bool waitForTracking(const std::string& path, std::size_t n) {
        return MainLoop::shared().runUntil(
            [&] {
                std::size_t hits = 0;
                for (const auto& hit : host_.service.trackingHits()) hits += hit.path == path ? 1 : 0;
                return hits >= n;
            },
            20);
    }

    // Declared first and so destroyed last: the embedded service and the SDK outlive the window,
    // the views and the delegate.
    testkit::SdkTestHost host_;
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 375, 812});
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<platform::ui::View> container_ = std::make_shared<platform::ui::View>();
    // Must stay above delegate_, whose initializer takes it; members are built in declaration
    // order.
    testkit::ReportJournal journal_;
    std::shared_ptr<testkit::RecordingVideoAdViewDelegate> delegate_ =
        std::make_shared<testkit::RecordingVideoAdViewDelegate>(journal_);
};

TEST_F(QORSdkVideoShowTest, ALoadedVideoIsShownThenPlayedAgainFromTheCachedFile) {
    const QORVideoAdData ad = load();
    // The manual clock takes over only after the load, which therefore runs on the usual clock.
    // Both shows share it until the test ends.
    auto clock = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped(clock);

    auto first = host_.sdk->showVideoAd(ad, *container_, delegate_, QORVideoAdView::initialExposureConfig);
    ASSERT_EQ(first->superview(), container_.get());
    window_->layoutIfNeeded();
    EXPECT_EQ(first->frame(), (Rect{0, 0, 375, 300}));
    play(*clock, 1.5);
    const auto cacheDirectory = QORVideoDiskCache::shared()->configuration().directoryURL;
    EXPECT_EQ(playedURL(*first), ad.videoAsset.url)
        << "the first show plays the cache's one download as it arrives: " << playedURL(*first);
    EXPECT_EQ(count(journal_.lines, "didStart " + ad.bidId), 1u) << ::testing::PrintToString(journal_.lines);
    // The tracking hit travels to the service in real time, which the manual clock does not drive,
    // so it has to be waited for.
    EXPECT_TRUE(waitForTracking("/track/vs", 1));

    const auto picture = Snapshot::image(*first, Snapshot::Options{.scale = 2, .background = std::nullopt});
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixelWidth(), 750);
    EXPECT_GT(colourCount(*picture), 20u) << "the backdrop, panel, texts and controls show";
    const auto decoded = Image::decodePng(Snapshot::png(*first));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->pixelHeight(), 900) << "by default at the screen's scale (3): the view is in a window";

    // The second show depends on this entry, so the test stops here if it is not there.
    ASSERT_TRUE(cachedFresh(ad.videoAsset.url));
    first->onTapClose();
    EXPECT_EQ(count(journal_.lines, "didClose " + ad.bidId), 1u);
    // The player and the backdrop both read the cache's copy: the show fetched its video once.
    EXPECT_EQ(host_.service.media().count(200), 1u);

    auto second = host_.sdk->showVideoAd(ad, *container_, delegate_, QORVideoAdView::initialExposureConfig);
    play(*clock, 1.5);
    const std::string replayed = playedURL(*second);
    // The slash after the directory matters: without it a sibling directory whose name begins the
    // same way would match too.
    EXPECT_TRUE(replayed.starts_with("file://" + cacheDirectory.string() + "/")) << replayed;
    EXPECT_EQ(host_.service.media().count(200), 1u) << "the second show fetches nothing";
    // The journal is never cleared, so the count covers both shows: one start from each.
    EXPECT_EQ(count(journal_.lines, "didStart " + ad.bidId), 2u) << "a new show is a new playback session";
}

TEST_F(QORSdkVideoShowTest, TheFullScreenAdIsPresentedFullBleedAndTakenDownOnClose) {
    const QORVideoAdData ad = load();
    auto container = host_.sdk->showFullScreenVideoAd(ad, *root_, delegate_, QORVideoAdView::initialExposureConfig);
    ASSERT_NE(container, nullptr);
    // The main loop is not run between the call and this check, so the presentation must be in
    // place when the call returns. The same holds for the dismissal after the close tap.
    EXPECT_EQ(root_->presentedViewController(), container.get());
    EXPECT_EQ(container->modalPresentationStyle(), platform::ui::ModalPresentationStyle::fullScreen);
    EXPECT_EQ(container->modalTransitionStyle(), platform::ui::ModalTransitionStyle::crossDissolve);
    ASSERT_NE(container->adView(), nullptr);
    EXPECT_EQ(container->adView()->layer().cornerRadius(), 0) << "full bleed";
    container->adView()->onTapClose();
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    // Reads the last line, so this also fails if the delegate hears anything after the close.
    EXPECT_EQ(journal_.lines.back(), "didClose " + ad.bidId);
    EXPECT_EQ(count(journal_.lines, "didCache"), 0u) << "the adapter does not pass the cache notice on";
}

// Text drawing leaves font caches behind that the leak checker would report at exit.
class VideoShowFontCacheRelease : public ::testing::Environment {
public:
    void TearDown() override { Snapshot::releaseFontCachesAtExit(); }
};
// Registered while globals are initialized, before the tests run. GoogleTest owns the object and
// calls TearDown after the last test, so it must not be deleted here.
const auto* const videoShowFontCacheRelease = ::testing::AddGlobalTestEnvironment(new VideoShowFontCacheRelease);

}  // namespace
}  // namespace qor
