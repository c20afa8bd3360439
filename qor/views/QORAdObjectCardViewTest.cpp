/*
 * Checks an ad card view from the outside: a test builds a display model from a small bid, binds
 * it to a card in the fixture's window, moves time on with tick and then compares frames, flags
 * and the text lines gathered by the reporter and the delegate. Pictures under /slow/ stay
 * unloaded until releaseSlowImages, which lets a test look at the card before its media are ready.
 * Videos mostly follow a script placed in a shared registry, so the script has to be set before
 * the card is bound. The report lines are often compared as whole lists, so one stray or repeated
 * report fails a test.
 */
#include "qor/views/QORAdObjectCardView.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/app/Application.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/Label.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "testing/AdViewFixture.h"
#include "testing/ColourContrast.h"
#include "testing/SnapshotPixels.h"
#include "testing/TestClips.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::ui::Rect;
using Lines = std::vector<std::string>;

// The offset (16, 100) matters to taps given in window coordinates; the frames checked on the
// card's parts are in the card's own, so the window point (56, 140) is (40, 40) in the card.
constexpr Rect kCardFrame{16, 100, 343, 240};

// Builds models, cards and bindings for the tests. The media registry and the application state
// are shared by the whole process, so they are put back around a test; without that, a script or a
// background state left by one test would change the next.
class CardViewTest : public testkit::AdViewFixture {
protected:
    CardViewTest() { platform::media::MediaScriptRegistry::shared().reset(); }
    ~CardViewTest() override {
        // The video test sends the application to the background; a test that ends early on a
        // failed assertion would otherwise leave it there.
        platform::Application::shared().setState(platform::ApplicationState::active);
        platform::media::MediaScriptRegistry::shared().reset();
    }

    // Makes a model for bid "b1" with one picture for a path: one path gives a plain picture card,
    // several give a carousel. The action is set after the mapping, so taps have a landing address
    // whatever the mapper produced.
    QORAdDisplayModel imageModel(std::vector<std::string> paths, const std::string& title = "Fresh coffee") {
        Bid bid{.id = "b1", .title = title, .desc = "Roasted this morning", .actionText = "Order"};
        std::vector<std::string> urls;
        for (const auto& path : paths) urls.push_back(url(path));
        bid.images = urls;
        QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
        m.action = QORActionModel{"https://l.example/landing", "", std::nullopt};
        return m;
    }
    // The path becomes the cover under the video. The playback itself comes from the script
    // registered for the video's address: ready after 0.2 s, first frame 0.05 s later in its own
    // count, and `seconds` long.
    QORAdDisplayModel videoModel(const std::string& coverPath, double seconds = 4) {
        QORAdDisplayModel m = imageModel({coverPath});
        m.videoAsset = QORVideoAssetModel{.url = "https://v.example.com/card.mp4", .duration = 4000};
        platform::media::MediaScript script;
        script.readyAfterSeconds = 0.2;
        script.durationSeconds = seconds;
        script.firstFrameAfterSeconds = 0.05;
        // The script is keyed by the parsed form of the same address the model carries; a
        // different address here would leave the player without its script.
        platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(m.videoAsset->url), script);
        return m;
    }
    // The caller holds the card together with the window, so a card taken out of the window lives
    // on until the returned pointer goes.
    std::shared_ptr<QORAdObjectCardView> make(bool inWindow = true) {
        auto card = std::make_shared<QORAdObjectCardView>(kCardFrame);
        if (inWindow) window_->addSubview(card);
        return card;
    }
    // Binds with the card's initial thresholds, changing only whether measuring starts by itself.
    // The layout pass at the end lets a test read frames straight after the call.
    void bind(QORAdObjectCardView& card, const QORAdDisplayModel& m, QORVideoPlaybackConfig playback = {},
              bool autoStart = true) {
        QORExposureConfig config = QORAdObjectCardView::initialExposureConfig;
        config.autoStart = autoStart;
        card.bind(m, QORAdType::native, makeBridge(), playback, QORAdActionHandler::makeForShownAd(), config);
        window_->layoutIfNeeded();
    }
    // Keeps only the start and end lines of a video, in order, so that other video reports do not
    // disturb an exact comparison.
    Lines videoLines() const {
        Lines out;
        for (const auto& line : reporter_->lines) {
            if (line.starts_with("video") && (line.ends_with(" start") || line.ends_with(" end"))) out.push_back(line);
        }
        return out;
    }
};

// ---- Structure and content -------------------------------------------------------------------------------------

TEST_F(CardViewTest, LaysOutThePanelAndControlsByItsConstraints) {
    auto card = make();
    window_->layoutIfNeeded();
    EXPECT_EQ(card->imageView().frame(), (Rect{0, 0, 343, 240}));
    // The panel is inset 8 points from the sides and the bottom: 343 - 16 = 327 wide, and its top
    // is at 240 - 8 - 64 = 168. The numbers below build on that 168.
    EXPECT_EQ(card->infoPanel().frame(), (Rect{8, 240 - 8 - 64, 327, 64}));
    // The button ends 10 points inside the panel's right edge and is centred on its height: x =
    // 335 - 10 - 78 = 247, y = 200 - 15 = 185.
    EXPECT_EQ(card->ctaButton().frame(), (Rect{8 + 327 - 10 - 78, 168 + 32 - 15, 78, 30}));
    EXPECT_EQ(card->titleLabel().frame().minX(), 18);
    // The title stops 8 points before the button, at 247 - 8 = 239.
    EXPECT_EQ(card->titleLabel().frame().maxX(), 8 + 327 - 10 - 78 - 8);
    EXPECT_EQ(card->titleLabel().frame().minY(), 176);
    EXPECT_EQ(card->closeButton().frame(), (Rect{343 - 6 - 32, 6, 32, 32}));
    // The tag shares the panel's right edge and ends 6 points above its top: 168 - 6 - 18 = 144.
    EXPECT_EQ(card->adTagView().frame(), (Rect{8 + 327 - 32, 168 - 6 - 18, 32, 18}));
    EXPECT_TRUE(card->complianceView().isHidden());
    EXPECT_EQ(card->complianceView().frame().height(), 0);
}

// The demo's card on its phone: a call to action shows whole, the button growing past its 78 points when
// the text needs it and the title giving way.
TEST_F(CardViewTest, TheCallToActionShowsItsWholeText) {
    window_->setFrame(Rect{0, 0, 390, 844});
    for (const std::string action : {"Learn more", "Order", "立即下载", "Download the app"}) {
        SCOPED_TRACE(action);
        auto card = std::make_shared<QORAdObjectCardView>(Rect{16, 120, 358, 250});
        window_->addSubview(card);
        QORAdDisplayModel m = imageModel({"/img/a.png"}, "A title long enough to reach the call to action");
        // The text is set on the model after the mapping, so it replaces the bid's "Order" for
        // this round.
        m.nativeData.callToAction = action;
        bind(*card, m);
        const auto& cta = card->ctaButton();
        // The laid-out lines are checked, not the title that was set, because a shortened text
        // would still have the full string as its title.
        const auto shown = cta.titleLabel().displayedLayout();
        ASSERT_EQ(shown.lines.size(), 1u);
        EXPECT_EQ(shown.lines[0].text, action);
        EXPECT_FALSE(shown.truncated);
        EXPECT_GE(cta.frame().width(), 78);
        // The long title competes for the same row, so this fails if the button grows over the
        // title and the title does not yield.
        EXPECT_LE(card->titleLabel().frame().maxX(), cta.frame().minX() - 8);
        EXPECT_GE(cta.frame().minX(), card->infoPanel().frame().minX());
        // Takes the card away so that the next round's card is the only one in the window.
        card->removeFromSuperview();
    }
}

// Over a video or a picture the panel hides what lies under it and its texts read on it; a title with no
// description under it sits in the middle of the panel, not above an empty half.
TEST_F(CardViewTest, ThePanelHidesWhatIsUnderItAndALoneTitleIsCentred) {
    using platform::ui::Color;
    for (const bool withDescription : {true, false}) {
        SCOPED_TRACE(withDescription ? "with a description" : "title alone");
        auto card = make();
        auto m = videoModel("/img/cover.png");
        if (!withDescription) m.nativeData.descriptionText = "";
        bind(*card, m);
        const Rect panel = card->infoPanel().frame();
        const Rect title = card->titleLabel().frame();
        if (withDescription) {
            EXPECT_EQ(title.minY(), panel.minY() + 8);
        } else {
            EXPECT_NEAR(title.midY(), panel.midY(), 0.5);
        }
        // Puts one flat colour under the panel for showThrough to try. The picture view is
        // unhidden first, because a card with a playing video hides it and the colour would then
        // not be drawn.
        const auto under = [&](const Color& colour) {
            card->imageView().setHidden(false);
            card->imageView().setImage(platform::ui::Image::filled(kCardFrame.size, colour));
        };
        EXPECT_EQ(testkit::showThrough(*card, card->infoPanel(), under, 6), 0) << "nothing shows through the panel";
        // Colours may be translucent, so the panel's is first flattened over black and each text's
        // is then flattened over that result; the contrast is thus taken between two opaque
        // colours.
        const Color background = testkit::over(*card->infoPanel().backgroundColor(), Color::black());
        for (const platform::ui::Label* label : {&card->titleLabel(), &card->descLabel()}) {
            EXPECT_GE(testkit::contrastRatio(testkit::over(label->textColor(), background), background), 4.5);
        }
        card->removeFromSuperview();
    }
}

// The tag marks the card from over its picture, just above the panel: not over the panel's corner, where it
// would touch the call to action and cover the compliance rows' end.
TEST_F(CardViewTest, TheTagKeepsOffThePanelTheControlsAndTheTexts) {
    for (const bool withCompliance : {false, true}) {
        SCOPED_TRACE(withCompliance);
        auto card = make();
        QORAdDisplayModel m = imageModel({"/img/a.png"}, "A title long enough to reach the call to action");
        if (withCompliance) {
            RespApp app;
            app.name = "Coffee";
            app.developer = "Roasters";
            app.privacyPolicy = "https://example.com/p";
            // The compliance rows appear because the raw bid carries these app details; without an
            // app they stay hidden, which the assertion after the binding confirms before any
            // frame is compared.
            m.rawBid.mutate().app = app;
        }
        bind(*card, m);
        ASSERT_EQ(card->complianceView().isHidden(), !withCompliance);
        const Rect tag = card->adTagView().frame();
        EXPECT_TRUE(card->bounds().contains(tag));
        const std::pair<const char*, Rect> others[] = {{"panel", card->infoPanel().frame()},
                                                       {"call to action", card->ctaButton().frame()},
                                                       {"title", card->titleLabel().frame()},
                                                       {"description", card->descLabel().frame()},
                                                       {"compliance rows", card->complianceView().frame()},
                                                       {"close", card->closeButton().frame()}};
        for (const auto& [what, frame] : others) {
            const Rect both = tag.intersection(frame);
            // Rectangles that only share an edge, or overlap by a rounding error, have an
            // intersection with almost no width or height, so under 0.01 in either direction
            // counts as apart.
            EXPECT_TRUE(both.isNull() || both.width() < 0.01 || both.height() < 0.01) << "over the " << what;
        }
        card->removeFromSuperview();
    }
}

TEST_F(CardViewTest, ComplianceRowsGrowThePanel) {
    auto card = make();
    QORAdDisplayModel m = imageModel({"/img/a.png"});
    RespApp app;
    app.name = "Coffee";
    app.privacyPolicy = "https://example.com/p";
    m.rawBid.mutate().app = app;
    bind(*card, m);
    EXPECT_FALSE(card->complianceView().isHidden());
    // The panel gains 22 points over its plain 64, while the rows' own view is 28 high.
    EXPECT_EQ(card->infoPanel().frame().height(), 86);
    EXPECT_EQ(card->complianceView().frame().height(), 28);

    // The same card is bound again, without an app: the rows must go and the panel must shrink
    // back, so nothing of the earlier binding may stay in the layout.
    bind(*card, imageModel({"/img/a.png"}));
    EXPECT_TRUE(card->complianceView().isHidden());
    EXPECT_EQ(card->infoPanel().frame().height(), 64);
    EXPECT_EQ(layoutDiagnostics_, Lines{}) << "the rows overflow their 28 points instead of breaking the layout";
}

// A title of spaces and a line break counts as blank, so the default replaces it, while the
// description and the button text still come from the bid.
TEST_F(CardViewTest, ShowsTheTextsWithTheDefaultTitleForABlankOne) {
    auto card = make();
    bind(*card, imageModel({"/img/a.png"}, " \n "));
    EXPECT_EQ(card->titleLabel().text(), "精彩推荐");
    EXPECT_EQ(card->descLabel().text(), "Roasted this morning");
    EXPECT_EQ(card->ctaButton().title(platform::ui::ControlState::normal), "Order");
}

TEST(CardCover, FallsBackThroughTheBidsPictures) {
    Bid bid{.id = "b1"};
    bid.icon = " https://i.example/bid-icon.png ";
    bid.logo = "https://i.example/logo.png";
    QORAdDisplayModel m = QORDisplayModelMapper::map(bid, std::nullopt);
    // Emptied so that the answer has to come from the raw bid. There the icon wins over the logo,
    // and the spaces around its address are trimmed.
    m.nativeData.iconURL = "";
    EXPECT_EQ(QORAdObjectCardView::selectCoverImageURL(m), "https://i.example/bid-icon.png");
    RespApp app;
    app.imageurl = "https://i.example/app.png";
    // The app's picture outranks the bid's icon, which is still set.
    m.rawBid.mutate().app = app;
    EXPECT_EQ(QORAdObjectCardView::selectCoverImageURL(m), "https://i.example/app.png");

    // The cover rule keeps a "null" text; only the carousel skips it.
    m.nativeData.imageAssets = {QORImageAssetModel{.url = "NULL"},
                                QORImageAssetModel{.url = "https://i.example/2.png"}};
    // The picture list in turn outranks the app's picture, and its first entry is taken as it
    // stands.
    EXPECT_EQ(QORAdObjectCardView::selectCoverImageURL(m), "NULL");
    EXPECT_EQ(QORAdObjectCardView::carouselURLs(m), Lines{"https://i.example/2.png"});
}

// ---- Carousel ----------------------------------------------------------------------------------------------------

TEST_F(CardViewTest, TheCarouselTurnsEveryThreeSecondsOnlyWhileVisibleAndResumesWhereItWas) {
    // The card sits inside a container so that the container's alpha can change later while the
    // card's own stays as it is.
    auto container = platform::ui::View::make(Rect{0, 0, 375, 812});
    window_->addSubview(container);
    auto card = std::make_shared<QORAdObjectCardView>(kCardFrame);
    container->addSubview(card);
    Lines shown;
    // Set before the binding, because the first picture is announced while bind runs and a later
    // listener would miss it.
    card->onCarouselImageChanged = [&](const std::string& u) { shown.push_back(u); };
    bind(*card, imageModel({"/slow/0.png", "/slow/1.png", "/slow/2.png"}));
    EXPECT_EQ(shown, Lines{url("/slow/0.png")});
    // Longer than the three-second period, so a timer running before the first load would show a
    // second picture here.
    tick(4);
    EXPECT_EQ(shown.size(), 1u) << "no turn before the first picture has loaded";

    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    // The period counts from the first picture's load: nothing at 2.9 s, one turn by 3.1 s.
    tick(2.9);
    EXPECT_EQ(shown.size(), 1u);
    tick(0.2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], url("/slow/1.png"));
    // Reaches 9.1 s in all, so turns fall at 6 s and 9 s: index 2, then back to index 0.
    tick(6);
    EXPECT_EQ(shown, (Lines{url("/slow/0.png"), url("/slow/1.png"), url("/slow/2.png"), url("/slow/0.png")}));

    // An ancestor nearly transparent: the turn that comes finds the card invisible and stops.
    container->setAlpha(0.01);
    tick(9);
    EXPECT_EQ(shown.size(), 4u);
    // Nobody tells the card that an ancestor faded; its next turn finds out and drops the timer,
    // so the list stays at four entries.
    EXPECT_FALSE(card->hasCarouselTimer());
    container->setAlpha(1);
    // A layout pass follows the return of the alpha, and then a whole new period is needed: index
    // 0 was showing, so 3.1 s later index 1 appears.
    card->setNeedsLayout();
    window_->layoutIfNeeded();
    tick(3.1);
    EXPECT_EQ(shown.back(), url("/slow/1.png")) << "resumes from the same index";

    // Hiding the host page drops the timer at once, without waiting for a turn as the fading did.
    card->setHostPageVisible(false);
    EXPECT_FALSE(card->hasCarouselTimer());
    tick(6);
    EXPECT_EQ(shown.size(), 5u);
}

// ---- Exposure and video ------------------------------------------------------------------------------------------

TEST_F(CardViewTest, ASingleImageCardIsExposedOnceAfterItsPicture) {
    auto card = make();
    bind(*card, imageModel({"/slow/a.png"}));
    EXPECT_FALSE(card->isMediaReadyForExposure());
    // Ample time to be exposed, had the picture loaded; its absence alone holds the exposure back.
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    tick(1);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
    EXPECT_EQ(delegate_->lines, (Lines{"render b1", "expose b1"}));
}

TEST_F(CardViewTest, ACachedCoverCountsAsReady) {
    auto first = make();
    bind(*first, imageModel({"/img/cached.png"}));
    ASSERT_TRUE(waitFor([&] { return first->imageView().image() != nullptr; }));
    // The first card leaves before it has been exposed, so the single exposure line at the end
    // belongs to the second card.
    first->removeFromSuperview();

    auto card = make();
    bind(*card, imageModel({"/img/cached.png"}));
    // No time passes between the binding and this check, so a load that finished later, even from
    // the cache, would fail it.
    EXPECT_TRUE(card->isMediaReadyForExposure()) << "the picture came from the cache during the binding";
    tick(1);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(CardViewTest, TheVideoPlaysOnlyAfterTheExposureAndFollowsTheApp) {
    auto card = make();
    // The cover is held and never released, so the card can only become ready through the player.
    bind(*card, videoModel("/slow/cover.png"));
    EXPECT_TRUE(card->hasPlayableVideo());
    EXPECT_FALSE(card->isMediaReadyForExposure());
    tick(0.1);
    EXPECT_FALSE(card->exposureTracker()->isRunning()) << "no sample before the media is ready";
    // 0.3 s in all, past the scripted 0.2 s: the player is ready, yet play is not asked for until
    // the exposure.
    tick(0.2);
    EXPECT_TRUE(card->isMediaReadyForExposure()) << "the player is ready";
    EXPECT_FALSE(card->playerView().isPlayRequested());
    // At 1.0 s in all the card has been visible long enough since it became ready; the exposure is
    // reported and play is requested by it.
    tick(0.7);
    EXPECT_EQ(count(reporter_->lines, "exposure"), 1u);
    EXPECT_TRUE(card->playerView().isPlayRequested());
    // Lets the first frame arrive, 0.05 s into playing by the script; only then are the start
    // reported and the cover swapped for the player.
    tick(0.2);
    EXPECT_EQ(videoLines(), Lines{"video b1 native start"});
    EXPECT_FALSE(card->playerView().isHidden());
    EXPECT_TRUE(card->imageView().isHidden());

    platform::Application::shared().setState(platform::ApplicationState::background);
    // Work queued by the change of state has to run before the player's answer can be read.
    MainLoop::shared().drain();
    EXPECT_FALSE(card->playerView().isPlayRequested());
    platform::Application::shared().setState(platform::ApplicationState::active);
    MainLoop::shared().drain();
    EXPECT_TRUE(card->playerView().isPlayRequested());

    // Runs past the end of the four-second clip.
    tick(5);
    EXPECT_EQ(videoLines(), (Lines{"video b1 native start", "video b1 native end"}));
    // A replay by hand runs through start and end a second time, but neither they nor the exposure
    // may be reported again for the same binding.
    card->playerView().seekToStart();
    card->playerView().play();
    tick(5);
    EXPECT_EQ(videoLines(), (Lines{"video b1 native start", "video b1 native end"})) << "once per binding";
    EXPECT_EQ(count(reporter_->lines, "exposure"), 1u);
}

// A 16:9 clip on a card of another shape hangs from the card's top in its own shape: no band of backdrop above
// it, the rest behind the panel. It stood in the middle of the card, a band of blurred backdrop above it.
TEST_F(CardViewTest, AClipHangsFromTheCardsTopInItsShape) {
    const platform::Bytes clip = testkit::testClipBytes("clip-2s.mp4");  // 320 x 180
    // A real clip is served here in place of a script, because the frame depends on the size the
    // decoded video reports.
    server_.routePrefix("GET", "/media/", [&](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = std::string(clip.begin(), clip.end()),
                                                 .contentType = "video/mp4"};
    });
    auto card = make();
    auto m = imageModel({"/img/cover.png"});
    m.videoAsset = QORVideoAssetModel{.url = url("/media/clip.mp4"), .duration = 2000};
    bind(*card, m);
    ASSERT_TRUE(waitForVideoDownloads());
    tick(1);
    ASSERT_GT(card->playerView().presentationSize().width, 0) << "the clip is ready";
    // The clip's size is known only after loading, so the layout is brought up to date before the
    // frame is read.
    window_->layoutIfNeeded();
    // 343 * 180 / 320 is about 192.9 points in a card 240 high. The panel starts at 168, so the
    // clip's lower edge lies behind it.
    EXPECT_EQ(card->playerView().frame(), (Rect{0, 0, 343, 343 * 180.0 / 320}));
}

// Turning autoplay off affects the video alone: the exposure is still measured and reported.
TEST_F(CardViewTest, WithoutAutoplayTheVideoNeverStartsByItself) {
    auto card = make();
    QORVideoPlaybackConfig playback;
    playback.autoplayEnabled = false;
    bind(*card, videoModel("/img/cover.png"), playback);
    tick(3);
    EXPECT_EQ(count(reporter_->lines, "exposure"), 1u);
    EXPECT_FALSE(card->playerView().isPlayRequested());
    EXPECT_TRUE(videoLines().empty());
}

TEST_F(CardViewTest, AHostStartWithoutAutoStartWaitsForTheFirstCarouselPicture) {
    auto card = make();
    bind(*card, imageModel({"/slow/0.png", "/slow/1.png"}), {}, false);
    // The host's start comes before the first picture has loaded, so it is remembered as pending;
    // the load clears the flag and starts the measuring without a second call.
    card->startExposureTrackingIfNeeded();
    EXPECT_TRUE(card->isExposurePending());
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    EXPECT_FALSE(card->isExposurePending());
    tick(1);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(CardViewTest, TriggeredDisplayIsReportedOnceAndAMeasuredOneIsDeduplicated) {
    auto card = make();
    bind(*card, imageModel({"/img/a.png"}));
    // Reports the exposure by request. The measuring still runs and meets its thresholds during
    // the two seconds below, and must not add a second line.
    card->triggerDisplayEvent();
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    tick(2);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

TEST_F(CardViewTest, LeavingTheWindowStopsMeasurementAndComingBackRestartsIt) {
    auto card = make();
    bind(*card, imageModel({"/img/a.png"}));
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    // Too short to be exposed, so the card leaves the window in the middle of its measuring.
    tick(0.3);
    card->removeFromSuperview();
    EXPECT_FALSE(card->exposureTracker()->isRunning());
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    // The tracker runs again as soon as the card is back, with no new binding and no call from the
    // host.
    window_->addSubview(card);
    EXPECT_TRUE(card->exposureTracker()->isRunning());
    tick(1);
    EXPECT_EQ(reporter_->lines, Lines{"exposure b1 native"});
}

// ---- Taps and close ----------------------------------------------------------------------------------------------

TEST_F(CardViewTest, ACallToActionTapIsOneClickAtTheButtonsCentre) {
    auto card = make();
    bind(*card, imageModel({"/img/a.png"}));
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    // Lets the exposure be reported first, so the click is the second line, at index 1.
    tick(1);
    platform::ui::EventInjector fingers(*window_);
    fingers.tap(card->ctaButton());
    MainLoop::shared().drain();
    // Taken in the card's coordinates, as the report gives them. The casts cut off fractions: a
    // button 78 points wide gives (286, 200).
    const auto centre = card->ctaButton().frame().center();
    const std::string expected = "click b1 native (" + std::to_string(static_cast<long>(centre.x)) + ", " +
                                 std::to_string(static_cast<long>(centre.y)) + ")";
    EXPECT_EQ(count(reporter_->lines, "click"), 1u);
    EXPECT_EQ(reporter_->lines[1], expected);

    tick(1);
    // A window point, (40, 40) in the card: on the picture and off the controls, so the card
    // itself takes the tap.
    fingers.tap({16 + 40, 100 + 40});
    MainLoop::shared().drain();
    EXPECT_EQ(count(reporter_->lines, "click"), 2u);
    // 26 is the length of the compared text, so whatever the report adds after "failure" is
    // ignored. The failed deep link is reported after its click.
    EXPECT_EQ(reporter_->lines.back().substr(0, 26), "deeplink b1 native failure");
    EXPECT_EQ(count(reporter_->lines, "click b1 native (40, 40)"), 1u);
}

TEST_F(CardViewTest, CloseReportsAndRemovesTheCard) {
    auto card = make();
    bind(*card, imageModel({"/img/a.png"}));
    ASSERT_TRUE(waitFor([&] { return card->isMediaReadyForExposure(); }));
    platform::ui::EventInjector fingers(*window_);
    fingers.tap(card->closeButton());
    MainLoop::shared().drain();
    // Time is not moved on before the tap, so no exposure line comes first. A tap on the close
    // button is also not a click on the ad.
    EXPECT_EQ(reporter_->lines, Lines{"close b1 native"});
    EXPECT_EQ(card->superview(), nullptr);
    EXPECT_EQ(count(reporter_->lines, "click"), 0u);
}

TEST_F(CardViewTest, ClosingACardOnlyItsWindowHoldsReleasesIt) {
    std::weak_ptr<QORAdObjectCardView> weak;
    {
        auto card = make();
        bind(*card, imageModel({"/img/a.png"}));
        // The local pointer ends with this block, leaving the window as the only owner.
        weak = card;
    }
    // The pointer from lock lives to the end of this statement and so keeps the card through the
    // tap; after that, removal and the drained queue must let it go.
    platform::ui::EventInjector(*window_).tap(weak.lock()->closeButton());
    MainLoop::shared().drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(reporter_->lines, Lines{"close b1 native"});
}

TEST_F(CardViewTest, RequiredMeasurementWithoutAnAdapterLeavesAnEmptyCard) {
    auto card = make();
    QORAdDisplayModel m = imageModel({"/img/a.png"});
    auto resource =
        QOROpenMeasurementVerificationResource::make("v", "https://verify.example.com/omid.js", std::nullopt, false);
    // The bid now asks for measurement that nothing here can provide, so the binding is given up:
    // the model is empty afterwards and the tracker is stopped.
    m.rawBid.mutate().omMeasurement = *QOROpenMeasurementConfig::make("1.4", {*resource});
    bind(*card, m);
    EXPECT_EQ(card->model(), std::nullopt);
    EXPECT_FALSE(card->exposureTracker()->isRunning()) << "nothing left sampling the empty card";
    // Called directly, as a late tap might do: with no model there is nothing to report, and close
    // leaves the card in its window.
    card->onTapClose();
    card->onTapCTA();
    tick(2);
    EXPECT_TRUE(reporter_->lines.empty());
    EXPECT_TRUE(delegate_->lines.empty());
    EXPECT_NE(card->superview(), nullptr);
}

TEST_F(CardViewTest, ABindingFromAnotherThreadHappensOnTheMainQueue) {
    auto card = make();
    const QORAdDisplayModel m = imageModel({"/img/a.png"});
    auto bridge = makeBridge();
    // The model and the bridge are made on the main thread; only the call to bind comes from the
    // other one. Joining proves that the call has returned, yet the model is still empty until the
    // main queue is drained.
    std::thread([&] {
        card->bind(m, QORAdType::native, bridge, {}, QORAdActionHandler::makeForShownAd(),
                   QORAdObjectCardView::initialExposureConfig);
    }).join();
    EXPECT_EQ(card->model(), std::nullopt);
    MainLoop::shared().drain();
    ASSERT_NE(card->model(), std::nullopt);
    EXPECT_EQ(card->model()->bidId, "b1");
}

}  // namespace
}  // namespace qor
