/*
 * Runs the immersive pager on scripted videos and a hand-advanced clock, so that playback,
 * exposure and prefetching unfold in fixed steps. The fixture registers a media script per page
 * and makes the controller on a host view, while a journal delegate turns its callbacks into text
 * lines. A test acts on the controller or on the host view's swipe callback, ticks the clock, and
 * compares the lines taken with those it expects. The script registry and the main loop outlive a
 * single test, so the fixture resets the one and drains the other.
 */
#include "qor/formats/instream/QORImmersiveVideoController.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/formats/instream/QORImmersiveVideoView.h"
#include "qor/formats/instream/testdata/InstreamFixtures.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoDiskCache.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/LogCapture.h"
#include "testing/SettleClockJobs.h"

namespace qor {
namespace {

using instream_testing::videoAd;
using platform::MainLoop;
using platform::media::MediaScript;
using platform::media::MediaScriptRegistry;
using platform::ui::Rect;
using PagerLines = std::vector<std::string>;
using Indices = std::set<std::int64_t>;

// Each line reads "<event> <index> <item id>", such as "start 0 item-0", so a single list
// comparison checks the events, their order and the item they belong to. The click point and the
// errors are not recorded.
struct PagerJournal : QORImmersiveVideoControllerDelegate {
    PagerLines lines;
    // Counted apart from the lines: the number of reports grows with the time ticked and would
    // upset the exact list comparisons.
    int progress = 0;
    void add(const char* what, std::int64_t index, const QORImmersiveVideoItem& item) {
        lines.push_back(std::string(what) + " " + std::to_string(index) + " " + item.id);
    }
    void immersiveVideoControllerDidChangeTo(QORImmersiveVideoController&, std::int64_t i,
                                             const QORImmersiveVideoItem& item) override {
        add("change", i, item);
    }
    void immersiveVideoControllerDidRender(QORImmersiveVideoController&, std::int64_t i,
                                           const QORImmersiveVideoItem& item) override {
        add("render", i, item);
    }
    void immersiveVideoControllerDidStart(QORImmersiveVideoController&, std::int64_t i,
                                          const QORImmersiveVideoItem& item) override {
        add("start", i, item);
    }
    void immersiveVideoControllerDidProgress(QORImmersiveVideoController&, std::int64_t, const QORImmersiveVideoItem&,
                                             double, double) override {
        ++progress;
    }
    void immersiveVideoControllerDidClick(QORImmersiveVideoController&, std::int64_t i,
                                          const QORImmersiveVideoItem& item,
                                          std::optional<platform::ui::Point>) override {
        add("click", i, item);
    }
    void immersiveVideoControllerDidComplete(QORImmersiveVideoController&, std::int64_t i,
                                             const QORImmersiveVideoItem& item) override {
        add("complete", i, item);
    }
    void immersiveVideoControllerDidClose(QORImmersiveVideoController&, std::int64_t i,
                                          const QORImmersiveVideoItem& item) override {
        add("close", i, item);
    }
    void immersiveVideoControllerDidFail(QORImmersiveVideoController&, std::int64_t i,
                                         const QORImmersiveVideoItem& item, const QORError&) override {
        add("fail", i, item);
    }
    void immersiveVideoControllerDidFailAction(QORImmersiveVideoController&, std::int64_t i,
                                               const QORImmersiveVideoItem& item, const QORError&) override {
        add("actionFailed", i, item);
    }
    // Empties the list while returning it, so the next check sees only what happened since; the
    // progress count stays.
    PagerLines take() { return std::exchange(lines, {}); }
};

std::string pagerURL(int i) { return "https://v.example.com/page-" + std::to_string(i) + ".mp4"; }

// A pager of `count` portrait items "item-0"… in a phone window, each video ready after 0.2 s and two seconds
// long.
class ImmersiveVideoControllerTest : public ::testing::Test {
protected:
    // The host view gets its size here but joins the window only in make(), which lets a test
    // create the controller while off-window.
    ImmersiveVideoControllerTest() {
        MediaScriptRegistry::shared().reset();
        window_->makeKeyAndVisible();
        hostView_->setFrame(Rect{0, 0, 390, 844});
    }
    // The controller is released first, which removes the host view's callbacks before the view is
    // detached. Queued main-loop work then runs while the scripts are still registered. A test
    // that made no controller leaves the pointer null.
    ~ImmersiveVideoControllerTest() override {
        if (controller_) controller_->release();
        controller_.reset();
        hostView_->removeFromSuperview();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
    }
    std::vector<QORImmersiveVideoItem> pages(int count, bool loop = false) {
        std::vector<QORImmersiveVideoItem> items;
        for (int i = 0; i < count; ++i) {
            MediaScript media;
            media.readyAfterSeconds = 0.2;
            media.durationSeconds = 2;
            // Keyed by the same URL text the ad carries, which ties the ad's video to its script.
            MediaScriptRegistry::shared().setScript(*platform::URL::parse(pagerURL(i)), media);
            // The bid id differs from the item id, so a test can tell which of the two a log line
            // names.
            QORVideoAdData ad = videoAd("bid-" + std::to_string(i), pagerURL(i));
            // 1080 / 1920 is exactly 0.5625, so these pages pass the portrait check.
            ad.videoAsset.width = 1080;
            ad.videoAsset.height = 1920;
            items.emplace_back("item-" + std::to_string(i), ad, loop);
        }
        return items;
    }
    void make(std::vector<QORImmersiveVideoItem> items, bool onWindow = true) {
        // Attached before the controller exists, so it is created with the view already on a
        // window.
        if (onWindow) window_->addSubview(hostView_);
        auto made = QORImmersiveVideoController::make(std::move(items), hostView_, journal_,
                                                      QORVideoAdView::initialExposureConfig, sdk_);
        ASSERT_TRUE(made);
        controller_ = *made;
    }
    // Advances in steps of 0.1 s, settling clock jobs after each, so that work started by one step
    // can feed the next. Layout runs first, because what is on screen depends on the frames.
    void tick(double seconds) {
        window_->layoutIfNeeded();
        // The small margin absorbs rounding: ten additions of 0.1 give slightly less than 1, and
        // without it tick(1) would take an eleventh step.
        for (double passed = 0; passed + 1e-9 < seconds; passed += 0.1) {
            clock_->advance(0.1);
            QORVideoDiskCache::shared()->stateQueue()->sync([] {});
            testkit::settleClockJobs();
        }
    }
    // A view that has no player yet counts as not playing.
    static bool isPlaying(const QORVideoAdView& view) {
        const auto& player = view.playerView().player();
        return player && player->rate() > 0;
    }

    // Declared ahead of the scoped clock that takes it, and of the window, SDK and controller,
    // which are therefore built after the manual clock is in place.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scoped_{clock_};
    std::shared_ptr<platform::ui::Window> window_ = platform::ui::Window::make(Rect{0, 0, 390, 844});
    std::shared_ptr<QORImmersiveVideoView> hostView_ = std::make_shared<QORImmersiveVideoView>();
    // The fixture holds the strong reference; the controller keeps its delegate only weakly.
    std::shared_ptr<PagerJournal> journal_ = std::make_shared<PagerJournal>();
    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<QORImmersiveVideoController> controller_;
};

TEST_F(ImmersiveVideoControllerTest, StartShowsOneAdViewAndPrefetchesTheNeighbour) {
    make(pages(3));
    EXPECT_EQ(controller_->currentIndex(), std::nullopt);
    EXPECT_TRUE(hostView_->contentView().subviews().empty()) << "nothing until start";
    controller_->start(0);
    EXPECT_EQ(controller_->currentIndex(), 0);
    // Index 0 has no previous page, so its only neighbour is 1.
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{1}));
    ASSERT_EQ(hostView_->contentView().subviews().size(), 1u);
    EXPECT_EQ(hostView_->contentView().subviews().front(), controller_->currentAdView());
    EXPECT_EQ(controller_->currentAdView()->playerView().videoGravity(),
              platform::media::VideoGravity::resizeAspectFill);
    tick(1.5);  // exposure (0.5 s on screen) lets autoplay start
    // At 1.5 s the two-second video cannot have ended, so no "complete" line is expected.
    const PagerLines lines = journal_->take();
    EXPECT_EQ(lines, (PagerLines{"change 0 item-0", "render 0 item-0", "start 0 item-0"}));
    EXPECT_GT(journal_->progress, 0);
}

TEST_F(ImmersiveVideoControllerTest, ThePrefetchSetFollowsTheIndexAndTheVisibility) {
    make(pages(5));
    controller_->start(1);
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{0, 2}));
    // Calls the installed callback directly, so the controller's reaction is tested without the
    // pan gesture.
    hostView_->onSwipeToNext();
    EXPECT_EQ(controller_->currentIndex(), 2);
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{1, 3}));
    hostView_->removeFromSuperview();
    EXPECT_TRUE(controller_->prefetchingIndices().empty()) << "detaching cancels every prefetch";
    // The index still moves from 2 to 3 while detached, which is why attaching again yields 2 and
    // 4.
    controller_->moveToNext();
    EXPECT_TRUE(controller_->prefetchingIndices().empty()) << "nothing while off-window";
    window_->addSubview(hostView_);
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{2, 4}));
    controller_->moveToNext();
    // Index 4 is the last of five, leaving 3 as the single neighbour.
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{3}));
}

// Attaching later must start the prefetch for an index chosen while off-window, with no further
// move.
TEST_F(ImmersiveVideoControllerTest, OffWindowAtCreationNothingIsPrefetched) {
    make(pages(3), false);
    controller_->start(1);
    EXPECT_TRUE(controller_->prefetchingIndices().empty());
    window_->addSubview(hostView_);
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{0, 2}));
}

TEST_F(ImmersiveVideoControllerTest, AnItemWhoseURLHasBlanksPlaysButIsNotPrefetched) {
    auto items = pages(3);
    // Validation trims the URL before checking it, so the list is accepted with the blanks in
    // place.
    items[1].videoData.videoAsset.url = " " + pagerURL(1) + " ";
    make(std::move(items));
    controller_->start(0);
    EXPECT_TRUE(controller_->prefetchingIndices().empty()) << "made from the untrimmed text";
    controller_->move(1);
    ASSERT_NE(controller_->currentAdView(), nullptr);
    // Both neighbours of page 1 have plain URLs, so the blanks in the current item do not stop
    // their prefetch.
    EXPECT_EQ(controller_->prefetchingIndices(), (Indices{0, 2}));
    // Discards the change and render lines of both pages, leaving only the start for the next
    // comparison.
    journal_->take();
    tick(1.5);
    EXPECT_EQ(journal_->take(), (PagerLines{"start 1 item-1"})) << "the item plays, trimmed";
    EXPECT_TRUE(isPlaying(*controller_->currentAdView()));
}

TEST_F(ImmersiveVideoControllerTest, RefusedIndicesAndNoWrapAround) {
    make(pages(3));
    controller_->moveToNext();
    EXPECT_EQ(controller_->currentIndex(), std::nullopt) << "no current index: swipes do nothing";
    controller_->start(0);
    journal_->take();
    const auto view = controller_->currentAdView();
    // One below the range, one past the last of three pages, and the index already current.
    for (const std::int64_t bad : {std::int64_t{-1}, std::int64_t{3}, std::int64_t{0}}) {
        controller_->move(bad);
        controller_->start(bad);
    }
    controller_->moveToPrevious();
    EXPECT_EQ(controller_->currentIndex(), 0);
    // The same view object proves that no refused call rendered the page again.
    EXPECT_EQ(controller_->currentAdView(), view);
    controller_->move(2);
    controller_->moveToNext();
    EXPECT_EQ(controller_->currentIndex(), 2);
    // Only move(2) leaves lines; moveToNext() on the last page neither wraps to 0 nor reports a
    // change.
    EXPECT_EQ(journal_->take(), (PagerLines{"change 2 item-2", "render 2 item-2"}));
}

TEST_F(ImmersiveVideoControllerTest, StaleEventsAreDroppedByTokenAndIndex) {
    make(pages(3));
    controller_->start(0);
    // Holding this delegate keeps it callable after its render has been replaced twice.
    const auto first = controller_->currentVideoAdViewDelegate();
    const QORVideoAdData& ad = controller_->items()[0].videoData;
    controller_->move(1);
    // Back to the same index on purpose: the index now matches again, so only the render token can
    // tell the old events apart.
    controller_->move(0);
    journal_->take();
    first->videoAdViewDidStart(ad);
    first->videoAdViewDidComplete(ad);
    // Let through, this failure would tear down the current ad view, hence the check below that it
    // is still there.
    first->videoAdViewDidFailPlayback(ad, QORError(QORErrorCode::unknown, QORErrorContext{}));
    EXPECT_TRUE(journal_->take().empty()) << "same index, an earlier render";
    EXPECT_NE(controller_->currentAdView(), nullptr);
    // The counterpart: the same kind of call through the current delegate does reach the journal.
    controller_->currentVideoAdViewDelegate()->videoAdViewDidClick(ad, std::nullopt);
    EXPECT_EQ(journal_->take(), (PagerLines{"click 0 item-0"}));
}

TEST_F(ImmersiveVideoControllerTest, ASkipEmptiesThePageAndKeepsTheIndex) {
    auto items = pages(3);
    items[0].videoData.skipAfterSeconds = 1;
    make(std::move(items));
    controller_->start(0);
    // Autoplay waits for the 0.5 s exposure, so 2.2 s is more than a second into the video, past
    // the skip delay, yet before its two seconds are over.
    tick(2.2);
    journal_->take();
    const std::weak_ptr<QORVideoAdView> view = controller_->currentAdView();
    controller_->currentAdView()->onTapSkip();
    EXPECT_EQ(journal_->take(), (PagerLines{"close 0 item-0"})) << "skip and the close after it: one didClose";
    EXPECT_EQ(controller_->currentAdView(), nullptr);
    EXPECT_TRUE(hostView_->contentView().subviews().empty());
    EXPECT_EQ(controller_->currentIndex(), 0);
    // The index is still 0 although the page is empty, so start(0) counts as already current;
    // moving to another index is the way on.
    controller_->start(0);
    EXPECT_EQ(controller_->currentAdView(), nullptr) << "the emptied index stays refused";
    hostView_->onSwipeToNext();
    EXPECT_EQ(controller_->currentIndex(), 1);
}

TEST_F(ImmersiveVideoControllerTest, ALoopingItemLoopsUntilTheUserLeavesItAndOnlyWhileVisible) {
    make(pages(2, true));
    controller_->start(0);
    // The first run ends before 3.4 s even with the exposure delay, so the second run is under way
    // here.
    tick(3.4);
    EXPECT_EQ(journal_->take(),
              (PagerLines{"change 0 item-0", "render 0 item-0", "start 0 item-0", "complete 0 item-0"}));
    // A strong reference, so that the view can still be inspected after the pager has left it.
    const auto view = controller_->currentAdView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(isPlaying(*view)) << "replayed after completion";
    // Each run is two seconds: every check falls in a later run than the one before.
    for (int run = 2; run <= 5; ++run) {
        SCOPED_TRACE(run);
        tick(2);
        EXPECT_TRUE(isPlaying(*view));
    }
    EXPECT_TRUE(journal_->take().empty()) << "a replay is no new start or completion";

    controller_->setHostPageVisible(false);
    tick(0.2);
    ASSERT_FALSE(isPlaying(*view));
    // Reports the completion by hand, since a paused video does not reach its end as the clock
    // advances.
    view->playerView().onPlayCompleted();
    tick(0.2);
    EXPECT_FALSE(isPlaying(*view)) << "no replay while hidden";

    // Visible again before leaving, so the final check is about leaving the item and not about
    // being hidden.
    controller_->setHostPageVisible(true);
    tick(0.2);
    controller_->moveToNext();
    tick(0.2);
    EXPECT_FALSE(isPlaying(*view)) << "leaving the item ends its loop";
}

TEST_F(ImmersiveVideoControllerTest, ExposureIsLetThroughOncePerItem) {
    auto items = pages(3);
    // With no id and an empty bid id the item's id stays empty. The list is still accepted,
    // because validation uses the key "index-2" for it.
    items[2] = QORImmersiveVideoItem(std::nullopt, videoAd("", pagerURL(2)), false);
    make(std::move(items));
    controller_->start(0);
    tick(1.5);
    EXPECT_EQ(controller_->exposedKeys(), (std::set<std::string>{"item-0"}));
    controller_->move(1);
    tick(1.5);
    // Returning renders item 0 afresh and shows it long enough for a second exposure, which the
    // recorded key must hold back.
    controller_->move(0);
    tick(1.5);
    controller_->move(1);
    controller_->move(2);
    tick(1.5);
    EXPECT_EQ(controller_->exposedKeys(), (std::set<std::string>{"item-0", "item-1"}))
        << "coming back adds nothing; an empty id never gets through";
}

TEST_F(ImmersiveVideoControllerTest, StartOverAShownItemDropsTheOldViewForGood) {
    make(pages(3));
    controller_->start(0);
    tick(1);
    // Weak, so the test itself does not keep the replaced view alive.
    std::weak_ptr<QORVideoAdView> old = controller_->currentAdView();
    // start() skips the teardown that move() does, so the old view must go away purely by losing
    // its last owner.
    controller_->start(1);
    EXPECT_TRUE(old.expired()) << "nothing keeps the replaced view alive; its release reset it";
    ASSERT_EQ(hostView_->contentView().subviews().size(), 1u);
    journal_->take();
    for (int i = 0; i < 10; ++i) {
        tick(0.1);
        const auto f = controller_->currentAdView()->frame();
        const auto c = hostView_->contentView().frame();
        std::printf("DBG %d view %g %g %g %g content %g %g %g %g playing %d lines %zu\n", i, f.origin.x, f.origin.y,
                    f.size.width, f.size.height, c.origin.x, c.origin.y, c.size.width, c.size.height,
                    isPlaying(*controller_->currentAdView()), journal_->lines.size());
    }
    const PagerLines lines = journal_->take();
    // The item id ends each line, so a late event of the replaced view would show up as "item-0".
    for (const auto& line : lines) EXPECT_TRUE(line.ends_with("item-1")) << line;
}

TEST_F(ImmersiveVideoControllerTest, ADelegateReleasedBeforeTheFirstPageIsToldOfOnce) {
    // Opened before the controller acts, so the first warning is captured.
    testkit::LogCapture capture;
    make(pages(2));
    controller_->setDelegate(std::make_shared<PagerJournal>());  // made inline: nobody keeps it
    // The delegate has already expired here, so the change event is the first to find it gone.
    // Render, start and the second page's events follow without another warning.
    controller_->start(0);
    tick(1.5);
    controller_->move(1);
    tick(1.5);
    std::vector<std::string> warnings;
    for (const std::string& line : capture.lines()) {
        if (line.find("delegate released") != std::string::npos) warnings.push_back(line);
    }
    // Stops the test on a wrong count, because the next checks index the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("[event=immersiveVideoControllerDidChangeTo]"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("of ad bid-0 "), std::string::npos) << warnings[0];
}

TEST_F(ImmersiveVideoControllerTest, ReleaseStopsEverything) {
    make(pages(3));
    controller_->start(1);
    const auto delegate = controller_->currentVideoAdViewDelegate();
    journal_->take();
    controller_->release();
    // A second release must be harmless.
    controller_->release();
    EXPECT_EQ(controller_->currentAdView(), nullptr);
    EXPECT_TRUE(controller_->prefetchingIndices().empty());
    EXPECT_TRUE(hostView_->contentView().subviews().empty());
    EXPECT_FALSE(hostView_->onSwipeToNext);
    // From here each call must be ignored, including a late event through the delegate kept from
    // before the release.
    controller_->moveToNext();
    controller_->start(0);
    controller_->move(2);
    controller_->setHostPageVisible(true);
    delegate->videoAdViewDidStart(controller_->items()[1].videoData);
    tick(1);
    EXPECT_TRUE(journal_->take().empty());
    EXPECT_TRUE(controller_->prefetchingIndices().empty());
}

TEST_F(ImmersiveVideoControllerTest, AnInvalidListMakesNoController) {
    auto items = pages(2);
    // Plain http on the second page; its size is portrait and its id unique, so the URL is the
    // only reason for refusal.
    items[1].videoData.videoAsset.url = "http://v.example.com/x.mp4";
    const auto made =
        QORImmersiveVideoController::make(items, hostView_, journal_, QORVideoAdView::initialExposureConfig, sdk_);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(),
              (QORImmersiveVideoValidationError{QORImmersiveVideoValidationError::Kind::invalidVideoURL, "item-1"}));
    // Validation comes before the host view is touched, so a refused list leaves it as it was.
    EXPECT_FALSE(hostView_->onSwipeToNext) << "no callback installed";
}

}  // namespace
}  // namespace qor
