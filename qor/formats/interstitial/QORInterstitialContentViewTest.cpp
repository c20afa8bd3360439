// The interstitial card and the ad view around it, on the ad view fixture's window and picture server.
#include "qor/formats/interstitial/QORInterstitialContentView.h"

#include <gtest/gtest.h>

#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Window.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORVideoPosterView.h"
#include "testing/AdViewFixture.h"
#include "testing/ImageFixtures.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using platform::ui::Rect;
using Lines = std::vector<std::string>;

class InterstitialContentViewTest : public testkit::AdViewFixture {
protected:
    QORInterstitialDisplayModel model(Bid bid) {
        if (!bid.id) bid.id = "b1";
        return *QORInterstitialDisplayModelMapper::map(bid, "r", "t", 5, QORVideoPlaybackConfig{}, std::nullopt);
    }
    QORInterstitialDisplayModel imageModel(std::vector<std::string> paths, std::int64_t w = 640, std::int64_t h = 360) {
        std::vector<std::string> images;
        for (const auto& path : paths) images.push_back(path.starts_with("/") ? url(path) : path);
        return model(Bid::make({.id = "b1", .title = "Title", .desc = "Desc", .images = images, .w = w, .h = h}));
    }
    static RespApp appFacts() {
        RespApp app;
        app.name = "Example App";
        app.developer = "Example Studio";
        app.appVersion = "1.0";
        app.privacyPolicy = "https://www.example.com/privacy";
        return app;
    }
    std::shared_ptr<QORInterstitialContentView> content(const Rect& frame = {}) {
        auto view = std::make_shared<QORInterstitialContentView>(frame);
        view->onMediaReadyForExposure = [this] { events.push_back("ready"); };
        view->onMediaLoadFailed = [this](const QORError& e) { events.push_back("failed " + e.debugDescription); };
        view->onVideoFailed = [this](const QORError&) { events.push_back("videoFailed"); };
        view->onCarouselImageChanged = [this](const std::string& u) { events.push_back(u.substr(u.rfind('/'))); };
        return view;
    }

    std::shared_ptr<QORInterstitialEventBridge> makeInterstitialBridge() {
        return std::make_shared<QORInterstitialEventBridge>(
            reporter_, QORRequestContext::make(QORErrorModule::sdk, "showInterstitialAd"));
    }

    Lines events;
};

TEST_F(InterstitialContentViewTest, ThePreferredHeightFollowsTheMediaAndTheBottomPanel) {
    auto plain = content();
    plain->bind(imageModel({"/slow/a.png"}));
    EXPECT_EQ(plain->lastPreferredHeight(), 259) << "343 / (640 / 360) + 66, rounded up";

    QORInterstitialDisplayModel facts = imageModel({"/slow/a.png"});
    facts.rawBid.mutate().app = appFacts();
    auto withCompliance = content();
    withCompliance->bind(facts);
    EXPECT_FALSE(withCompliance->complianceView().isHidden());
    EXPECT_EQ(withCompliance->currentBottomPanelHeight(), 112);
    EXPECT_EQ(withCompliance->lastPreferredHeight(), 305);

    auto shortCard = content(Rect{0, 0, 400, 300});
    QORInterstitialDisplayModel wide = imageModel({"/slow/a.png"}, 400, 250);
    wide.rawBid.mutate().app = appFacts();
    shortCard->bind(wide);
    EXPECT_EQ(shortCard->imageHeight(), 188) << "what the 300-high card leaves above the panel";
    EXPECT_EQ(shortCard->posterHeight(), 188);
    EXPECT_EQ(shortCard->lastPreferredHeight(), 362);
    releaseSlowImages();
}

TEST_F(InterstitialContentViewTest, TheCardHeightIsClampedByTheScreen) {
    struct Case {
        double screenHeight;
        double preferred;
        double card;
    };
    const Case cases[] = {{812, 300, 400}, {800, 900, 560}, {600, 900, 468}, {375, 900, 400}};
    for (const Case& c : cases) {
        auto view = std::make_shared<QORInterstitialAdView>(Rect{0, 0, 375, c.screenHeight});
        EXPECT_EQ(view->contentHeight(), 430);
        ASSERT_TRUE(view->bind(imageModel({"/slow/a.png"}, 0, 0), makeInterstitialBridge(),
                               QORAdActionHandler::makeForShownAd(), QORInterstitialAdView::initialExposureConfig));
        view->contentView().onPreferredHeightChanged(c.preferred);
        EXPECT_EQ(view->contentHeight(), c.card) << c.screenHeight << " " << c.preferred;
    }
    releaseSlowImages();
}

// The card as laid out on screen, whatever size the bid or the picture claims: between 400 pt and
// max(400, min(560, 78% of the safe height)), inside the screen, the picture inside the card above its panel and
// the close button on the card's corner.
TEST_F(InterstitialContentViewTest, TheLaidOutCardKeepsItsLimitsForEveryPictureSize) {
    const std::string tall = [] {
        const auto bytes = testkit::ImageFixtures::png(testkit::ImageFixtures::photoLike(720, 1280));
        return std::string(bytes.begin(), bytes.end());
    }();
    server_.routePrefix("GET", "/tall/", [tall](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = tall, .contentType = "image/png"};
    });
    struct Picture {
        const char* name;
        const char* path;
        std::int64_t w;  // the bid's claim; 0: none
        std::int64_t h;
        bool loads;  // the 720 x 1280 picture arrives and tells its own size
    };
    const Picture pictures[] = {
        {"720 x 1280", "/slow/a.png", 720, 1280, false},
        {"1080 x 1920", "/slow/a.png", 1080, 1920, false},
        {"absurd height", "/slow/a.png", 320, 1'000'000'000, false},
        {"square", "/slow/a.png", 1000, 1000, false},
        {"wide", "/slow/a.png", 640, 360, false},
        {"tall picture, no claim", "/tall/a.png", 0, 0, true},
        {"wide claim, tall picture", "/tall/b.png", 640, 360, true},
    };
    struct Screen {
        double width;
        double height;
        double limit;  // the highest card allowed
    };
    // Each window has the safe area of the phone of its size: 375 x 667 loses its 20 pt status bar.
    const Screen screens[] = {{375, 667, 0.78 * (667 - 20)}, {390, 844, 560}, {320, 480, 400}, {414, 896, 560}};
    // 375 x 667 with a 720 x 1280 picture made a 666 pt card, 390 x 844 one of 676 pt, the absurd claim one of
    // 10,000,066 pt.
    for (const Screen& screen : screens) {
        auto window = platform::ui::Window::make(Rect{0, 0, screen.width, screen.height});
        window->makeKeyAndVisible();
        for (const Picture& picture : pictures) {
            SCOPED_TRACE(std::string(picture.name) + " on " + std::to_string(screen.width) + " x " +
                         std::to_string(screen.height));
            auto view = std::make_shared<QORInterstitialAdView>(window->bounds());
            ASSERT_TRUE(view->bind(imageModel({picture.path}, picture.w, picture.h), makeInterstitialBridge(),
                                   QORAdActionHandler::makeForShownAd(), QORInterstitialAdView::initialExposureConfig));
            window->addSubview(view);
            window->layoutIfNeeded();
            if (picture.loads) {
                ASSERT_TRUE(waitFor([&] { return view->isMediaReadyForExposure(); }));
                window->layoutIfNeeded();
            }
            const auto& content = view->contentView();
            const Rect card = content.convertRectTo(content.bounds(), nullptr);
            EXPECT_LE(card.height(), screen.limit + 0.01);
            EXPECT_GE(card.height(), 400 - 0.01);
            EXPECT_TRUE(window->bounds().contains(card)) << ::testing::PrintToString(card);
            const bool tallPicture = picture.loads || picture.h > picture.w;
            if (tallPicture) {
                EXPECT_NEAR(card.height(), screen.limit, 0.01) << "a tall picture takes all it may";
            }

            const Rect image = content.imageView().convertRectTo(content.imageView().bounds(), nullptr);
            EXPECT_GE(image.minY(), card.minY() - 0.01);
            EXPECT_LE(image.maxY(), card.maxY() - content.currentBottomPanelHeight() + 0.01) << "above the panel";
            if (tallPicture) {
                EXPECT_NEAR(image.height(), card.height() - content.currentBottomPanelHeight(), 1)
                    << "the stage is filled";
            }

            const auto& close = view->closeButton();
            const Rect button = close.convertRectTo(close.bounds(), nullptr);
            EXPECT_TRUE(window->bounds().contains(button)) << ::testing::PrintToString(button);
            EXPECT_NEAR(button.minY(), card.minY() + 8, 0.01);
            EXPECT_NEAR(button.maxX(), card.maxX() - 8, 0.01);
            view->removeFromSuperview();
        }
    }
    releaseSlowImages();
    EXPECT_TRUE(layoutDiagnostics_.empty()) << ::testing::PrintToString(layoutDiagnostics_);
}

TEST_F(InterstitialContentViewTest, TextsFallBackAndTheIconFollowsItsChain) {
    QORInterstitialDisplayModel blank = imageModel({"/slow/a.png"});
    blank.rawBid.mutate().app = RespApp{};
    blank.rawBid.mutate().app->name = "   ";
    blank.interstitialData.title = "";
    blank.interstitialData.descriptionText = " ";
    blank.interstitialData.callToAction = "";
    blank.interstitialData.iconURL = "";
    blank.rawBid.mutate().logo = " " + url("/slow/logo.png") + " ";
    auto view = content();
    view->bind(blank);
    EXPECT_EQ(view->titleLabel().text(), "推荐内容");
    EXPECT_EQ(view->descLabel().text(), "点击查看详情");
    EXPECT_EQ(view->ctaButton().title(platform::ui::ControlState::normal), "立即查看");
    EXPECT_EQ(view->brandIconView().currentURLString(), url("/slow/logo.png"));

    QORInterstitialDisplayModel named = blank;
    named.rawBid.mutate().app->name = " Example App ";
    named.interstitialData.title = "Own title";
    named.interstitialData.callToAction = " Go ";
    view->bind(named);
    EXPECT_EQ(view->titleLabel().text(), "Example App");
    EXPECT_EQ(view->ctaButton().title(platform::ui::ControlState::normal), "Go");
    releaseSlowImages();
}

TEST_F(InterstitialContentViewTest, TheCarouselAdvancesEveryThreeSecondsWhileActiveAndResumesInPlace) {
    auto view = content();
    view->bind(imageModel({"/img/m1.png", "  ", "/img/m2.png", "NULL", "/img/m3.png"}));
    EXPECT_EQ(view->carouselImageURLs().size(), 3u);
    EXPECT_FALSE(view->hasImageCarouselTimer()) << "not active yet";
    view->setImageCarouselActive(true);
    tick(3);
    tick(3);
    tick(3);
    view->setImageCarouselActive(false);
    tick(6);
    view->setImageCarouselActive(true);
    tick(3);
    Lines shown;
    for (const auto& event : events) {
        if (event.starts_with("/")) shown.push_back(event);
    }
    EXPECT_EQ(shown, (Lines{"/m1.png", "/m2.png", "/m3.png", "/m1.png", "/m2.png"}));
    ASSERT_TRUE(waitFor([&] { return std::count(events.begin(), events.end(), "ready") == 1; }));
    platform::MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "ready"), 1) << "later images report nothing";
    view->haltImageCarousel();
    EXPECT_FALSE(view->hasImageCarouselTimer());
}

TEST_F(InterstitialContentViewTest, OnlyTheFirstImageCountsForReadinessOrFailure) {
    auto view = content();
    view->bind(imageModel({"/bad/1.png", "/img/2.png"}));
    view->setImageCarouselActive(true);
    ASSERT_TRUE(waitFor([&] { return !view->isWaitingForInitialImageLoad(); }));
    tick(3);
    platform::MainLoop::shared().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(events, (Lines{"/1.png", "failed interstitial image load failed", "/2.png"}));
}

TEST_F(InterstitialContentViewTest, PlayerFailuresAndUnplayableVideosAreMediaFailures) {
    VideoAsset video;
    video.url = "https://cdn.example.com/v.mp4";
    QORInterstitialDisplayModel playable = model(Bid::make({.id = "v", .video = video}));
    auto view = content();
    view->bind(playable);
    EXPECT_TRUE(events.empty()) << "a video is ready only once it plays";
    EXPECT_FALSE(view->playerView().isHidden());
    view->playerView().onFailed(QORError(QORErrorCode::unknown, {}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "videoFailed") << "the failure is told before the media failure ends the display";
    EXPECT_TRUE(events[1].starts_with("failed "));

    events.clear();
    QORInterstitialDisplayModel unplayable = playable;
    unplayable.videoData->videoAsset.url = "javascript:alert(1)";
    view->prepareForReuse();
    view->onMediaLoadFailed = [this](const QORError& e) { events.push_back("failed " + e.debugDescription); };
    view->bind(unplayable);
    EXPECT_EQ(events, (Lines{"failed interstitial video url is not playable"}));
    EXPECT_TRUE(view->playerView().isHidden());
}

TEST_F(InterstitialContentViewTest, WithoutAutoplayThePosterOrTheBindOpensTheGateAndTheVideoWaits) {
    VideoAsset video;
    video.url = "https://cdn.example.com/v.mp4";
    // What the gates do does not depend on the media: scripted, it needs no server.
    platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(*video.url), {});
    const QORVideoPlaybackConfig manual{
        .autoplayEnabled = false, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = true};
    auto bare = *QORInterstitialDisplayModelMapper::map(Bid::make({.id = "v", .video = video}), "r", "t", 5, manual,
                                                        std::nullopt);
    auto view = content();
    view->bind(bare);
    EXPECT_EQ(events, (Lines{"ready"})) << "no poster: ready at bind";
    EXPECT_FALSE(view->playerView().isPlayRequested());
    view->startVideoIfNeeded();
    EXPECT_TRUE(view->playerView().isPlayRequested());

    events.clear();
    // The poster is held at the server: one already decoded when the poster view asks for it (the card's backdrop
    // asks first, and on a busy machine its answer can be in by then) opens the gate within bind.
    auto withPoster = *QORInterstitialDisplayModelMapper::map(
        Bid::make({.id = "p", .images = std::vector<std::string>{url("/slow/poster.png")}, .video = video}), "r", "t",
        5, manual, std::nullopt);
    view->prepareForReuse();
    view->onMediaReadyForExposure = [this] { events.push_back("ready"); };
    view->bind(withPoster);
    EXPECT_TRUE(events.empty()) << "the poster has not arrived";
    releaseSlowImages();
    ASSERT_TRUE(waitFor([&] { return !events.empty(); })) << "the poster's load opens the gate";
    EXPECT_EQ(events, (Lines{"ready"}));
    EXPECT_FALSE(view->playerView().isPlayRequested());
    platform::media::MediaScriptRegistry::shared().reset();
}

// A clip with a poster cut for a phone's screen: the stage takes the clip's shape and shows the clip once, with
// the mute icon the other video views show. The poster's shape made the stage tall, the poster drawn behind the
// clip as the material picture showed a second, cut copy round it, and the mute control was the word 静音.
TEST_F(InterstitialContentViewTest, AVideoCardShowsTheClipOnceInItsShapeWithTheMuteIcon) {
    const std::string tall = [] {
        const auto bytes = testkit::ImageFixtures::png(testkit::ImageFixtures::photoLike(720, 1280));
        return std::string(bytes.begin(), bytes.end());
    }();
    server_.routePrefix("GET", "/tall/", [tall](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = tall, .contentType = "image/png"};
    });
    VideoAsset video;
    video.url = "https://cdn.example.com/clip.mp4";
    video.w = 640;
    video.h = 360;
    platform::media::MediaScriptRegistry::shared().setScript(*platform::URL::parse(*video.url), {});
    auto view = content(Rect{0, 0, 343, 560});
    view->bind(*QORInterstitialDisplayModelMapper::map(
        Bid::make({.id = "v", .images = std::vector<std::string>{url("/tall/poster.png")}, .video = video}), "r", "t",
        5, QORVideoPlaybackConfig{}, std::nullopt));
    ASSERT_TRUE(waitFor([&] { return view->posterView().image() != nullptr; })) << "the poster arrives";
    view->layoutIfNeeded();

    EXPECT_TRUE(view->imageView().isHidden()) << "the clip's poster is not drawn a second time behind it";
    EXPECT_NE(view->imageView().currentURLString(), std::optional<std::string>(url("/tall/poster.png")));
    EXPECT_EQ(view->lastPreferredHeight(), 259) << "343 / (640 / 360) + 66, rounded up: the clip's shape";
    EXPECT_EQ(view->posterHeight(), 193);
    const auto& mute = view->muteButton();
    EXPECT_FALSE(mute.isHidden());
    EXPECT_TRUE(mute.useCompactIconStyle());
    EXPECT_NE(mute.image(platform::ui::ControlState::normal), nullptr);
    EXPECT_EQ(mute.title(platform::ui::ControlState::normal), std::nullopt);
    platform::media::MediaScriptRegistry::shared().reset();
}

}  // namespace
}  // namespace qor
