/*
 * Shows real ad views in a window, moves a manual clock and checks what the host's delegate and
 * the reporter were told, along with layout, colours and player state. videoAd() builds the model,
 * show() binds it to a view inside host_, tick() advances time and take() hands over the journal
 * written so far. The journal is shared by the bridge and the delegate, so a take() before an
 * action discards what came earlier. A scripted player answers for kVideoURL, while the cases that
 * need actual bytes fetch from a local server. The second fixture runs the same view inside the
 * full-screen container.
 */
#include "qor/views/QORVideoAdView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qor/display/QORExposureTracker.h"
#include "qor/platform/app/Application.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/media/Player.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/response/QOROpenMeasurementConfig.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/video/QORVideoReportCoordinator.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdSkipButton.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORVideoCloseButton.h"
#include "qor/views/QORVideoPosterView.h"
#include "qor/video/QORVideoMuteButton.h"
#include "testing/AdViewFixture.h"
#include "testing/ColourContrast.h"
#include "testing/SnapshotPixels.h"
#include "testing/RecordingVideoAdViewDelegate.h"
#include "testing/SafeAreaParts.h"
#include "testing/TestClips.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScriptRegistry;
using platform::ui::Point;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// Also the key of the player script, so an ad with this address plays the script without fetching
// anything.
constexpr const char* kVideoURL = "https://v.example.com/ad.mp4";

// The parts of an ad that the cases vary. Designated initialisers let a case name just what it
// changes, and an empty skipAfterSeconds means a skip is allowed from the start.
struct AdShape {
    std::optional<std::int64_t> skipAfterSeconds;
    bool withApp = false;
    std::string videoURL = kVideoURL;
};

// Goes through the real mapper, then overwrites fields of the mapped model. The bid keeps a valid
// video address whatever the shape asks for, because the mapper's result is dereferenced
// unchecked; an address under test is put in afterwards.
QORVideoAdData videoAd(const AdShape& shape = {}) {
    Bid bid = Bid::make({.id = "v1",
                         .impid = "imp-v",
                         .title = "Trail shoes",
                         .desc = "Light and quick",
                         .video = VideoAsset{.url = kVideoURL}});
    if (shape.withApp) {
        RespApp app;
        app.name = "Shop";
        app.developer = "Dev Co";
        app.appVersion = "1.2";
        app.privacyPolicy = "https://example.com/privacy";
        bid.app = app;
    }
    QORVideoAdData ad = *QORVideoDisplayModelMapper::map(bid, QORVideoPlaybackConfig{}, std::nullopt);
    // Set after the mapping, so a blank or non-web address reaches the view itself and it is the
    // view's handling that is exercised.
    ad.skipAfterSeconds = shape.skipAfterSeconds;
    ad.videoAsset.url = shape.videoURL;
    ad.callToAction = "立即查看";
    ad.displayModel.mutate().action = QORActionModel{"https://l.example/landing", "", std::nullopt};
    return ad;
}

// A video ad view shown in a phone window, its player scripted on the manual clock (ready after 0.2 s, eight
// seconds long), the host's video delegate writing into the reporter's journal.
class VideoAdViewTest : public testkit::AdViewFixture {
protected:
    // The registry is shared by the whole process, so it is emptied before this script goes in,
    // and the script has to be there before a view asks for the address. The host needs its frame
    // and its window too: exposure counts the visible part, and layout starts from these 375 by
    // 812 points.
    VideoAdViewTest() {
        MediaScriptRegistry::shared().reset();
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = 8;
        script.firstFrameAfterSeconds = 0.05;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kVideoURL), script);
        host_->setFrame(Rect{0, 0, 375, 812});
        window_->addSubview(host_);
    }
    // The order matters: the host leaves the window first, then the work this queued runs while
    // the script still exists, and then the registry is emptied. The application state is put back
    // because some cases leave active and the object is shared with the next test.
    ~VideoAdViewTest() override {
        host_->removeFromSuperview();
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
        platform::Application::shared().setState(platform::ApplicationState::active);
    }

    // The bridge takes the delegate weakly, so someone else has to keep it alive; for the plain
    // cases that is the fixture's videoDelegate_.
    std::shared_ptr<QORVideoEventBridge> videoBridge(std::weak_ptr<QORVideoAdViewDelegate> delegate,
                                                     QORAdType type = QORAdType::video) {
        return std::make_shared<QORVideoEventBridge>(reporter_, QORRequestContext::make(QORErrorModule::sdk, "show"),
                                                     std::move(delegate), type);
    }
    // Lays out at once, so a case can read frames without moving the clock. The last argument asks
    // for the fitted look, not the full-bleed one.
    std::shared_ptr<QORVideoAdView> show(const QORVideoAdData& ad) {
        auto view = QORVideoAdView::show(*host_, ad, videoBridge(videoDelegate_), QORAdActionHandler::makeForShownAd(),
                                         QORVideoAdView::initialExposureConfig, false);
        window_->layoutIfNeeded();
        return view;
    }
    // Empties the journal as it returns it, so two calls in a row never see the same line and a
    // later count covers just the time since the previous call.
    Lines take() { return std::exchange(reporter_->lines, {}); }
    // A view without a player counts as not playing, so false covers both a paused player and a
    // released one. A case that cares which it is checks player() as well.
    bool isPlaying(const QORVideoAdView& view) const {
        const auto& player = view.playerView().player();
        return player && player->rate() > 0;
    }

    std::shared_ptr<platform::ui::View> host_ = std::make_shared<platform::ui::View>();
    // Built from reporter_, a base class member that exists by the time this initialiser runs. It
    // is held here strongly because the bridge does not do so.
    std::shared_ptr<testkit::RecordingVideoAdViewDelegate> videoDelegate_ =
        std::make_shared<testkit::RecordingVideoAdViewDelegate>(*reporter_);
};

// The media is ready at 0.2 s. Until then the auto-started exposure is remembered as pending;
// markMediaReady's effect is visible as the two flags swapping.
TEST_F(VideoAdViewTest, ExposureWaitsUntilTheVideoIsReadyThenIsReportedOnce) {
    auto view = show(videoAd());
    // Both lines are there before the clock has moved, so caching and rendering are reported
    // within show() itself.
    EXPECT_EQ(take(), (Lines{"didCache v1", "didRender v1"}));
    EXPECT_FALSE(view->isMediaReadyForExposure());
    EXPECT_TRUE(view->isExposureStartPending());
    EXPECT_FALSE(view->exposureTracker()->isRunning());

    tick(0.1);
    EXPECT_FALSE(view->exposureTracker()->isRunning());
    EXPECT_TRUE(take().empty()) << "nothing is measured before the media";

    // 0.1 + 0.3 = 0.4 s, past the 0.2 s at which the script makes the media ready.
    tick(0.3);
    EXPECT_TRUE(view->isMediaReadyForExposure());
    EXPECT_FALSE(view->isExposureStartPending());
    // The configuration wants half the view visible for 0.5 s, checked each 0.1 s, so one second
    // is enough for the exposure to be reported.
    tick(1);
    const Lines lines = take();
    EXPECT_EQ(count(lines, "exposure v1 video"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count(lines, "didStart v1"), 1u);
    // The view stays visible well beyond another 0.5 s, which would bring a second report if the
    // tracker did not stop at one.
    tick(2);
    EXPECT_EQ(count(take(), "exposure"), 0u);
}

// Two separate causes pause the video. The app is made active again and playback is seen to resume
// before the host is removed, otherwise the last check would pass on the first pause alone.
TEST_F(VideoAdViewTest, LeavingTheWindowOrTheAppResigningPausesThePlayback) {
    auto view = show(videoAd());
    tick(1);
    ASSERT_TRUE(isPlaying(*view));

    platform::Application::shared().setState(platform::ApplicationState::inactive);
    tick(0.2);
    EXPECT_FALSE(isPlaying(*view)) << "resign active";
    platform::Application::shared().setState(platform::ApplicationState::active);
    tick(0.2);
    EXPECT_TRUE(isPlaying(*view)) << "active again";

    // Takes away the host, not the ad view: the view keeps its superview but loses its window,
    // which is the change it has to notice.
    host_->removeFromSuperview();
    tick(0.2);
    EXPECT_FALSE(isPlaying(*view)) << "out of the window";
    EXPECT_FALSE(view->exposureTracker()->isRunning());
}

// The remaining time is rounded up: with an offset of 5 and 3.2 s elapsed, 1.8 s are left and the
// title says 2. At exactly 5.0 s the skip is allowed, and an offset of zero behaves like none.
TEST_F(VideoAdViewTest, TheSkipButtonCountsDownAndOnlyAnAllowedSkipEndsTheAd) {
    struct Case {
        std::optional<std::int64_t> offset;
        double elapsed;
        std::string title;
        std::string value;
        double alpha;
        bool skips;
    };
    const std::vector<Case> cases{
        {5, 3.2, "2s 后跳过", "剩余 2 秒", 0.72, false},
        {5, 5.0, "跳过", "可跳过", 1, true},
        {0, 0, "跳过", "可跳过", 1, true},
        {std::nullopt, 0, "跳过", "可跳过", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " at " + std::to_string(c.elapsed));
        auto view = show(videoAd({.skipAfterSeconds = c.offset}));
        take();
        // Calls the player's progress callback directly, so the button gets an exact elapsed time
        // without any playback or clock.
        view->playerView().onPlaybackProgress(c.elapsed, 8);
        auto& skip = view->skipButton();
        EXPECT_EQ(skip.title(platform::ui::ControlState::normal), c.title);
        EXPECT_EQ(skip.accessibilityValue(), c.value);
        EXPECT_DOUBLE_EQ(skip.alpha(), c.alpha);
        EXPECT_EQ(skip.isEnabled(), c.skips);

        // Calls the handler rather than tapping, which gets past the disabled button and shows
        // that the view itself refuses an early skip.
        view->onTapSkip();
        // An allowed skip takes the view down before the call returns; a refused one leaves it
        // where it is.
        EXPECT_EQ(view->superview() == nullptr, c.skips);
        const Lines lines = take();
        if (c.skips) {
            // The whole list is compared, so the order is fixed too: each report goes out before
            // the delegate call that belongs to it, and the skip comes before the close.
            EXPECT_EQ(lines, (Lines{"video v1 video skip", "didSkip v1", "close v1 video", "didClose v1"}));
        } else {
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
        }
        view->removeFromSuperview();
    }
}

// On the demo's phone (390 points wide) the countdown shows whole, however many seconds are left.
TEST_F(VideoAdViewTest, TheSkipCountdownShowsItsWholeTextOnAPhone) {
    window_->setFrame(Rect{0, 0, 390, 844});
    host_->setFrame(Rect{0, 0, 390, 844});
    // One digit and two digits, since the longer text is the one that could be cut.
    for (const std::int64_t offset : {3, 15}) {
        SCOPED_TRACE(offset);
        auto view = show(videoAd({.skipAfterSeconds = offset}));
        // At zero elapsed the full offset is left, so the title has its greatest number: 15 - 0 =
        // 15.
        view->playerView().onPlaybackProgress(0, 8);
        window_->layoutIfNeeded();
        auto& skip = view->skipButton();
        const auto shown = skip.titleLabel().displayedLayout();
        ASSERT_EQ(shown.lines.size(), 1u);
        EXPECT_EQ(shown.lines[0].text, std::to_string(offset) + "s 后跳过");
        EXPECT_FALSE(shown.truncated);
        // Converting to a null view gives window coordinates, which is what the edge check below
        // compares with the 390-point width.
        const Rect frame = skip.convertRectTo(skip.bounds(), nullptr);
        // 72 is a lower bound, not a fixed width: the button may grow for a longer text, and it
        // has to do so leftwards because its right edge stays at 390 - 12 = 378.
        EXPECT_GE(frame.width(), 72);
        EXPECT_EQ(frame.maxX(), 390 - 12) << "still at the trailing edge";
        view->removeFromSuperview();
    }
}

// A tap on the button reports the button's centre wherever the finger landed, while a tap on the
// video reports the finger's own position.
TEST_F(VideoAdViewTest, ClicksCarryTheCTACentreOrTheFingerPosition) {
    auto view = show(videoAd());
    tick(1);
    take();
    // The host starts at the window's origin, so this frame can serve as window coordinates for
    // the injected tap and for the reported point.
    const Rect cta = view->ctaButton().frame();
    const Point centre{cta.midX(), cta.midY()};
    platform::ui::EventInjector fingers(*window_);
    // Deliberately near the corner: a tap in the middle could not tell the centre from the
    // finger's position.
    fingers.tap({cta.origin.x + 6, cta.origin.y + 5});
    tick(0.1);
    EXPECT_EQ(count(take(), "didClick v1 " + testkit::ReportJournal::pointText(centre)), 1u);

    tick(1);
    fingers.tap({120, 300});
    tick(0.1);
    EXPECT_EQ(count(take(), "didClick v1 (120, 300)"), 1u);
}

// Without app details the rows are hidden and take no height. With them the panel goes from 64 to
// 104 points: 34 for the rows and 6 more around them.
TEST_F(VideoAdViewTest, ThePanelGrowsForComplianceRows) {
    for (const bool withApp : {false, true}) {
        SCOPED_TRACE(withApp);
        auto view = show(videoAd({.withApp = withApp}));
        EXPECT_DOUBLE_EQ(view->contentGlassView().frame().height(), withApp ? 104 : 64);
        EXPECT_DOUBLE_EQ(view->complianceView().frame().height(), withApp ? 34 : 0);
        EXPECT_EQ(view->complianceView().isHidden(), !withApp);
        view->removeFromSuperview();
    }
}

// Full screen on a notched phone: the panel over the video hides what plays under it and its texts read on it,
// and the controls keep inside the safe area and apart, in a host's window as made (its safe area the phone's)
// and in one whose insets the host set.
TEST_F(VideoAdViewTest, ThePanelHidesTheVideoAndTheControlsKeepToTheSafeArea) {
    using platform::ui::Color;
    window_->setFrame(Rect{0, 0, 390, 844});
    host_->setFrame(Rect{0, 0, 390, 844});
    // The run without set insets has to come first, because the insets are put on the window
    // shared by both runs and stay there.
    for (const bool hostSetsInsets : {false, true}) {
        SCOPED_TRACE(hostSetsInsets ? "insets set by the host" : "a host's window as made");
        if (hostSetsInsets) window_->setSafeAreaInsets(platform::ui::EdgeInsets{47, 0, 34, 0});
        auto view = show(videoAd({.skipAfterSeconds = 5}));
        window_->layoutIfNeeded();

        const auto under = [&](const Color& colour) {
            view->posterView().setImage(platform::ui::Image::filled({390, 844}, colour));
        };
        EXPECT_EQ(testkit::showThrough(*view, view->contentGlassView(), under, 6), 0)
            << "nothing shows through the panel";
        const Color panel = testkit::over(*view->contentGlassView().backgroundColor(), Color::black());
        for (const platform::ui::Label* label : {&view->titleLabel(), &view->descLabel()}) {
            SCOPED_TRACE(label->text());
            // A text colour may be translucent, so it is first laid over the panel's colour; 4.5
            // is the usual minimum contrast ratio for normal-sized text.
            EXPECT_GE(testkit::contrastRatio(testkit::over(label->textColor(), panel), panel), 4.5);
        }

        // The skip button's title over the darkest and the lightest video, counting down (dimmed) and then enabled.
        auto& skip = view->skipButton();
        for (const bool allowed : {false, true}) {
            SCOPED_TRACE(allowed ? "skippable" : "counting down");
            // With an offset of 5, one second leaves the button dimmed and disabled, and five
            // seconds enable it.
            view->playerView().onPlaybackProgress(allowed ? 5 : 1, 8);
            ASSERT_EQ(skip.isEnabled(), allowed);
            for (const Color& video : {Color::black(), Color::white()}) {
                // The button's alpha fades the whole button, so it multiplies the background's own
                // alpha before that is laid over the video.
                const Color background = testkit::over(
                    skip.backgroundColor()->withAlpha(skip.backgroundColor()->alpha * skip.alpha()), video);
                // Fading the button as a group leaves the video showing through the title as well.
                // At 0.72 an opaque title ends up as 0.72 of its colour and 0.28 of the video's,
                // so it is laid over the video and not over the button's background.
                const Color title = testkit::over(skip.titleColor().withAlpha(skip.alpha()), video);
                // A dimmed, disabled button has to reach 3, an enabled one 4.5.
                EXPECT_GE(testkit::contrastRatio(title, background), allowed ? 4.5 : 3);
            }
        }

        const auto inWindow = [](const platform::ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
        // 47 points off the top and 34 off the bottom leave a height of 844 - 47 - 34 = 763. Both
        // runs are held to this same rectangle.
        const Rect safe{0, 47, 390, 844 - 47 - 34};
        EXPECT_EQ(testkit::partsOutsideSafeArea(*view, safe), std::vector<std::string>{});
        const std::vector<const platform::ui::View*> controls{&view->closeButton(), &view->muteButton(),
                                                              &view->skipButton(), &view->ctaButton()};
        // Starting the inner loop at i + 1 compares each pair once and never a control with
        // itself: six pairs for four controls.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            SCOPED_TRACE(controls[i]->accessibilityIdentifier());
            const Rect frame = inWindow(*controls[i]);
            EXPECT_TRUE(safe.contains(frame)) << "inside the safe area";
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(frame.intersects(inWindow(*controls[j])));
        }
        view->removeFromSuperview();
    }
}

// An ad's icon is drawn where the panel keeps its place; an ad with no picture for it shows no empty disc, and
// a title with nothing under it sits in the middle of the panel rather than above an empty half.
TEST_F(VideoAdViewTest, ThePanelShowsTheIconAndTextsTheAdHasAndNoEmptySlots) {
    struct Case {
        const char* name;
        std::string icon;
        std::string desc;
    };
    // The icon decides where the title starts and the description decides its height, so these
    // cases vary the two apart.
    for (const Case& c : {Case{"icon and description", "/img/icon.png", "Light and quick"},
                          Case{"no icon, no description", "", ""}, Case{"icon, no description", "/img/icon.png", ""}}) {
        SCOPED_TRACE(c.name);
        auto ad = videoAd();
        ad.iconURL = c.icon.empty() ? "" : url(c.icon);
        ad.posterURL = ad.iconURL;  // as the mapping makes it for an ad with no picture but its icon
        ad.descriptionText = c.desc;
        auto view = show(ad);
        const bool hasIcon = !c.icon.empty();
        // The picture arrives from the local server after show() has returned, so it has to be
        // waited for before anything is drawn. Without an icon there is nothing to wait for.
        if (hasIcon) {
            ASSERT_TRUE(waitFor([&] { return view->iconView().image() != nullptr; }));
        }
        window_->layoutIfNeeded();
        const Rect panel = view->contentGlassView().frame();
        const Rect title = view->titleLabel().frame();
        EXPECT_EQ(view->iconView().isHidden(), !hasIcon);
        // Blown up behind the video, the icon would be a band of another picture: the video's frame is blurred.
        EXPECT_FALSE(view->backdropView().imageView().currentURLString()) << "an icon is no backdrop";
        // Beside an icon the title starts 8 points after it; without one it moves to 12 points
        // from the panel's edge instead of leaving a gap.
        EXPECT_DOUBLE_EQ(title.minX(), hasIcon ? view->iconView().frame().maxX() + 8 : panel.minX() + 12);
        if (c.desc.empty()) {
            // Half a point of tolerance, since a centred frame may be rounded to the pixel grid.
            EXPECT_NEAR(title.midY(), panel.midY(), 0.5) << "the title alone is centred";
        } else {
            EXPECT_DOUBLE_EQ(title.minY(), panel.minY() + 11);
        }
        if (hasIcon) {
            // The snapshot has two pixels per point, and the same scale turns the icon's centre
            // into a pixel position below.
            const double scale = 2;
            const auto drawn = platform::ui::Snapshot::image(
                *view, platform::ui::Snapshot::Options{.scale = scale, .background = std::nullopt});
            ASSERT_NE(drawn, nullptr);
            const Rect icon = view->iconView().frame();
            const auto shown = testkit::pixelAt(*drawn, icon.center(), scale);
            const auto placeholder = *view->iconView().backgroundColor();
            // Adds up the differences of the three colour channels at the icon's centre. A bare
            // placeholder would give about 0, and the 0.1 leaves room for rounding in the drawing.
            EXPECT_GT(std::fabs(shown.red - placeholder.red) + std::fabs(shown.green - placeholder.green) +
                          std::fabs(shown.blue - placeholder.blue),
                      0.1)
                << "the picture, not the bare placeholder disc";
        }
        view->removeFromSuperview();
        window_->layoutIfNeeded();
    }
}

// The two bad addresses fail at different stages. A blank one abandons the binding, so there is no
// model; a file address binds normally and then fails to load. The host hears one failure either
// way.
TEST_F(VideoAdViewTest, AVideoURLThatIsNotAWebURLIsMissingAndAnEmptyOneLeavesTheViewUnbound) {
    auto blank = show(videoAd({.videoURL = "  \n"}));
    EXPECT_EQ(blank->model(), std::nullopt);
    EXPECT_EQ(count(take(), "didFailPlayback v1 video ad requires a non-empty video asset"), 1u);
    // Replaying a view that was never bound has to return quietly, with no player or coordinator
    // to work on.
    blank->replayAfterCompletion();
    blank->removeFromSuperview();

    auto local = show(videoAd({.videoURL = "file:///etc/passwd"}));
    EXPECT_NE(local->model(), std::nullopt);
    EXPECT_EQ(count(take(), "didFailPlayback v1 missing video url"), 1u);
    // Gives a player that was created late the time to show up before its absence is checked.
    tick(1);
    EXPECT_EQ(local->playerView().player(), nullptr);
}

TEST_F(VideoAdViewTest, AVideoURLWithBlanksAndLineBreaksAroundItPlays) {
    // The second text ends in an ideographic space, so trimming has to go beyond ASCII blanks. The
    // script is registered under the bare address and answers just when the trimmed text matches
    // it.
    for (const std::string& text :
         {std::string(" ") + kVideoURL + "\n", "\r\n\t" + std::string(kVideoURL) + "\u3000 "}) {
        SCOPED_TRACE(text);
        auto view = show(videoAd({.videoURL = text}));
        tick(2);
        const Lines lines = take();
        EXPECT_EQ(count(lines, "didFailPlayback"), 0u) << ::testing::PrintToString(lines);
        EXPECT_EQ(count(lines, "didStart v1"), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(isPlaying(*view));
        view->removeFromSuperview();
        view->prepareForReuse();
    }
}

TEST_F(VideoAdViewTest, AVideoThatDoesNotDecodeIsAPlaybackFailureWithNoTracking) {
    const platform::Bytes clip = testkit::testClipBytes("clip-2s.mp4");
    // The three paths share one route and the same content type, so the bytes alone decide the
    // outcome. The half-length file and the page of text must fail, and the intact clip proves
    // that the route itself works.
    server_.routePrefix("GET", "/media/", [&](const testkit::LoopbackServer::Request& request) {
        std::string body(clip.begin(), clip.end());
        if (request.path == "/media/truncated.mp4") body.resize(body.size() / 2);
        if (request.path == "/media/text.mp4") body = "<html>moved</html>\n";
        return testkit::LoopbackServer::Response{.body = body, .contentType = "video/mp4"};
    });
    for (const char* path : {"/media/truncated.mp4", "/media/text.mp4", "/media/clip.mp4"}) {
        SCOPED_TRACE(path);
        const bool plays = std::string(path) == "/media/clip.mp4";
        auto view = show(videoAd({.videoURL = url(path)}));
        // The download runs in real time and not on the manual clock, so it has to be over before
        // the clock moves; otherwise the three seconds could pass with nothing to play.
        ASSERT_TRUE(waitForVideoDownloads());
        tick(3);
        const Lines lines = take();
        EXPECT_EQ(count(lines, "didFailPlayback v1 Cannot Decode"), plays ? 0u : 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(count(lines, "didStart v1"), plays ? 1u : 0u);
        EXPECT_EQ(count(lines, "didComplete v1"), plays ? 1u : 0u);
        EXPECT_EQ(count(lines, "video v1 video start"), plays ? 1u : 0u);
        EXPECT_EQ(count(lines, "video v1 video firstQuartile"), plays ? 1u : 0u);
        view->removeFromSuperview();
    }
}

// A 16:9 clip in a slot of another shape hangs from the slot's top in its own shape, its poster with it, so no
// band of backdrop shows above it and what is left falls behind the panel; a full-bleed one still fills the view.
// The fitted clip stood in the middle of the slot, a band of blurred backdrop above it.
TEST_F(VideoAdViewTest, AFittedClipHangsFromTheTopInItsShapeAndAFullBleedOneFills) {
    const platform::Bytes clip = testkit::testClipBytes("clip-2s.mp4");  // 320 x 180
    server_.routePrefix("GET", "/media/", [&](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                 .contentType = "video/mp4"};
    });
    struct Case {
        const char* name;
        Rect slot;
        bool fullBleed;
        Rect clipFrame;
    };
    // At 390 points wide the 16:9 clip is 390 * 180 / 320 = 219.375 high. That fits in 260,
    // leaving 40.625 below it. In the slot of 150 it would stick out, so the slot's height is the
    // limit. Full bleed ignores the shape and takes all 844.
    for (const Case& c : {Case{"wide slot", {0, 0, 390, 260}, false, {0, 0, 390, 390 * 180.0 / 320}},
                          Case{"slot wider than the clip", {0, 0, 390, 150}, false, {0, 0, 390, 150}},
                          Case{"full bleed", {0, 0, 390, 844}, true, {0, 0, 390, 844}}}) {
        SCOPED_TRACE(c.name);
        host_->setFrame(c.slot);
        auto view = QORVideoAdView::show(*host_, videoAd({.videoURL = url("/media/clip.mp4")}),
                                         videoBridge(videoDelegate_), QORAdActionHandler::makeForShownAd(),
                                         QORVideoAdView::initialExposureConfig, c.fullBleed);
        ASSERT_TRUE(waitForVideoDownloads());
        tick(1);
        // The clip's shape is known once it reports a size; checked earlier, the frames would be
        // those from before the fitting.
        ASSERT_GT(view->playerView().presentationSize().width, 0) << "the clip is ready";
        window_->layoutIfNeeded();
        EXPECT_EQ(view->playerView().frame(), c.clipFrame);
        EXPECT_EQ(view->posterView().frame(), c.clipFrame) << "the poster stands where the clip does";
        view->removeFromSuperview();
        // Runs what the removed view left queued before the next case changes the host's frame.
        MainLoop::shared().drain();
    }
}

TEST_F(VideoAdViewTest, AVideoThatNeverArrivesFailsItsShowOnceWithinTheLimitAndIsFetchedOnce) {
    // Headers, then a byte each half second: the media never becomes ready, and autoplay waits for it.
    std::atomic<int> gets = 0;
    // The counter is atomic because the server may call this handler on a thread other than the
    // test's.
    server_.routePrefix("GET", "/drip/", [&](const testkit::LoopbackServer::Request&) {
        ++gets;
        // 4096 bytes at one per half second take over half an hour, far longer than the clock is
        // moved here.
        return testkit::LoopbackServer::Response{
            .body = std::string(4096, 'x'), .contentType = "video/mp4", .paceBytes = 1, .paceSeconds = 0.5};
    });
    auto view = show(videoAd({.videoURL = url("/drip/ad.mp4")}));
    // Half a second short of the limit there must be no failure yet. The 1.5 s that follow end one
    // second past it, so the pair pins the timeout from both sides.
    tick(QORVideoPlayerView::firstFrameTimeoutSeconds - 0.5);
    EXPECT_EQ(count(take(), "didFailPlayback v1"), 0u);
    tick(1.5);
    Lines lines = take();
    EXPECT_EQ(count(lines, "didFailPlayback v1"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count(lines, "didStart v1"), 0u);
    EXPECT_EQ(count(lines, "video v1 video start"), 0u);
    EXPECT_EQ(count(lines, "video v1 video firstQuartile"), 0u);
    // Long enough for a timer that starts again, or a late error of the download, to produce a
    // second failure.
    tick(20);
    EXPECT_EQ(count(take(), "didFailPlayback v1"), 0u);
    // The player and the backdrop shared one download, which ends with the view.
    view->removeFromSuperview();
    // Drops the last reference held here. At its pace the download could not finish by itself, so
    // the wait below succeeds because the view's end cancels it.
    view.reset();
    EXPECT_TRUE(waitForVideoDownloads());
    EXPECT_EQ(gets.load(), 1);
}

// A show whose video fails is over: its host hears the one failure, and nothing of the show is reported after it
// (exposure, mute, quartiles, completion, a tap), however late its media becomes ready or the ad comes into view;
// its player is released.
TEST_F(VideoAdViewTest, AFailedShowReportsNothingAfterItsOneFailure) {
    // Two ways to miss the limit: media that becomes ready too late, and media that is ready and
    // playing but never gives a first frame.
    struct Case {
        const char* name;
        double readyAfterSeconds;
        std::optional<double> firstFrameAfterSeconds;
        // Played as soon as it is ready, below the fold: scrolled into view after the failure.
        bool belowTheFold;
    };
    const std::vector<Case> cases{
        {"media ready just after the limit", 15.1, 0.05, false},
        {"no first frame within the limit of play, below the fold", 0.2, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::media::MediaScript script;
        script.readyAfterSeconds = c.readyAfterSeconds;
        script.durationSeconds = 30;
        script.firstFrameAfterSeconds = c.firstFrameAfterSeconds;
        // Replaces the fixture's script for the same address, which has to happen before show()
        // creates the player.
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kVideoURL), script);
        QORVideoAdData ad = videoAd();
        // Below the fold there is no exposure, so autoplay must not wait for it; otherwise the
        // case would never get as far as playing without a frame.
        ad.playbackConfig.autoplayRequiresExposure = !c.belowTheFold;
        if (c.belowTheFold) host_->setFrame(Rect{0, 2000, 375, 812});
        auto view = show(ad);
        tick(0.1);
        // Held weakly so that the test does not keep the player alive itself; expired() further
        // down then proves that no one else does.
        const std::weak_ptr<platform::media::Player> player = view->playerView().player();
        ASSERT_FALSE(player.expired());
        tick(QORVideoPlayerView::firstFrameTimeoutSeconds + 1);
        // Into view, and the app away and back, which resumes a video that had started.
        host_->setFrame(Rect{0, 0, 375, 812});
        window_->layoutIfNeeded();
        platform::Application::shared().setState(platform::ApplicationState::inactive);
        tick(0.2);
        platform::Application::shared().setState(platform::ApplicationState::active);
        // Longer than the script's 30 s, so a player that had wrongly survived would have time to
        // reach its quartiles and its end.
        tick(35);
        view->onTapMainAsset(Point{100, 100});
        const Lines lines = take();
        const auto failure = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& line) { return line.starts_with("didFailPlayback"); });
        ASSERT_NE(failure, lines.end()) << ::testing::PrintToString(lines);
        EXPECT_EQ(*failure, "didFailPlayback v1 video first frame timeout");
        // Lines before the failure are allowed. The rest must be empty, which rules out a second
        // failure as well as any later report.
        EXPECT_EQ(Lines(failure + 1, lines.end()), Lines{}) << ::testing::PrintToString(lines);
        EXPECT_EQ(view->playerView().player(), nullptr);
        EXPECT_TRUE(player.expired());
        view->removeFromSuperview();
    }
}

TEST_F(VideoAdViewTest, AReplayPlaysAgainWithoutASecondStartOrCompletionButItsEndIsTold) {
    auto view = show(videoAd());
    int ends = 0;
    view->onPlaybackEnded = [&] { ++ends; };
    // Ready at 0.2 s and eight seconds long, the video has ended by the ninth second.
    tick(9);
    Lines lines = take();
    EXPECT_EQ(count(lines, "didComplete v1"), 1u);
    EXPECT_EQ(ends, 1);
    view->replayAfterCompletion();
    tick(2);
    EXPECT_TRUE(isPlaying(*view));
    lines = take();
    EXPECT_EQ(count(lines, "didStart"), 0u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count(lines, "video v1 video start"), 0u);
    // With the two seconds above this makes nine again, enough for the whole replay.
    tick(7);
    lines = take();
    EXPECT_EQ(count(lines, "didComplete"), 0u) << ::testing::PrintToString(lines);
    EXPECT_EQ(ends, 2) << "the replay's end";
    // The callback refers to a local counter of this test, so a view that kept it for its next ad
    // would call into a variable that may be gone.
    view->prepareForReuse();
    EXPECT_FALSE(view->onPlaybackEnded) << "a reused view keeps no owner's callback";
}

// The full-screen container over a root controller of the window.
class FullScreenVideoContainerTest : public VideoAdViewTest {
protected:
    // root_ has its initialiser in the class, so it exists before this body runs, and the base
    // constructor has set up the window by then.
    FullScreenVideoContainerTest() { window_->setRootViewController(root_); }

    // The bridge is given the delegate that the container passes to the builder, while
    // videoDelegate_ goes to present(). Using videoDelegate_ in the builder would leave the
    // container out of the path and it would not hear the close.
    std::shared_ptr<QORFullScreenVideoContainerViewController> present(const QORVideoAdData& ad) {
        auto builder = [this](const QORVideoAdData& model, platform::ui::View& container,
                              std::shared_ptr<QORVideoAdViewDelegate> delegate, const QORExposureConfig& config) {
            return QORVideoAdView::show(container, model, videoBridge(delegate, QORAdType::fullScreenVideo),
                                        QORAdActionHandler::makeForShownAd(), config, true);
        };
        return QORFullScreenVideoContainerViewController::present(*root_, ad, builder, videoDelegate_,
                                                                  QORVideoAdView::initialExposureConfig);
    }

    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
};

// Closing one second into an eight-second video with an offset of 5 works at once: the close
// button does not wait for the countdown, yet the early end is told as a skip.
TEST_F(FullScreenVideoContainerTest, CloseTellsTheHostThenDismissesWithoutAnimation) {
    auto container = present(videoAd({.skipAfterSeconds = 5}));
    ASSERT_EQ(root_->presentedViewController(), container.get());
    ASSERT_NE(container->adView(), nullptr);
    EXPECT_EQ(container->adView()->backgroundColor(), platform::ui::Color::black());
    tick(1);
    take();

    // A presenter that notes the dismissal in the journal shows the order.
    auto& journal = *reporter_;
    container->adView()->onTapClose();
    // Written right after the tap returns, with no tick between, so the last line records whether
    // the controller was already gone at that moment.
    journal.lines.push_back(root_->presentedViewController() == nullptr ? "dismissed" : "still presented");
    const Lines lines = take();
    // Stops here on a short journal, since size() - 2 would wrap around for fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "didClose v1");
    EXPECT_EQ(lines.back(), "dismissed") << "no animation: gone before any time passes";
    EXPECT_EQ(count(lines, "didSkip v1"), 1u) << "a close before the end counts as a skip";
    EXPECT_EQ(count(lines, "didCache"), 0u);
}

// With this measurement configuration the binding is abandoned, so no coordinator can pass the
// close on. The view has to come down through onClosedWithoutReport instead, or the user would be
// stuck on a full screen.
TEST_F(FullScreenVideoContainerTest, AnAbandonedBindingStillLeavesTheScreenOnClose) {
    QORVideoAdData ad = videoAd();
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    ad.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    // The model holds the bid twice, so the configuration is copied into the second one to keep
    // the two in agreement.
    ad.displayModel.mutate().rawBid.mutate().omMeasurement = ad.rawBid->omMeasurement;
    auto container = present(ad);
    ASSERT_NE(container->adView(), nullptr);
    ASSERT_EQ(container->adView()->model(), std::nullopt);
    container->adView()->onTapClose();
    EXPECT_EQ(root_->presentedViewController(), nullptr);
}

TEST_F(FullScreenVideoContainerTest, DestroyStopsPlaybackAndExposure) {
    auto container = present(videoAd());
    tick(1);
    auto view = container->adView();
    ASSERT_TRUE(isPlaying(*view));
    container->destroy();
    // The second call checks that destroying an already destroyed container does no harm.
    container->destroy();
    // The view is still reachable after it was torn down, so its model, tracker, superview and
    // player can each be seen to be released or stopped.
    EXPECT_EQ(view->model(), std::nullopt);
    EXPECT_EQ(view->exposureTracker(), nullptr);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_FALSE(isPlaying(*view));
}

}  // namespace
}  // namespace qor
