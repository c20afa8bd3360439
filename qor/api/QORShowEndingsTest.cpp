// How shows end, over the formats' own show paths and their own delegates: whatever ends a show (close, skip,
// completion, failure, time-out, the host taking it away) and however often the user or a timer fires it, the host
// hears each of its terminal calls once at most and never two different endings. Phone window, manual clock,
// scripted videos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"
#include "qor/formats/interstitial/QORInterstitialReportCoordinator.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/QORSplashReportCoordinator.h"
#include "qor/platform/media/MediaScriptRegistry.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/video/QORVideoReportCoordinator.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"
#include "testing/AdViewFixture.h"
#include "testing/LoadedAdFixtures.h"

namespace qor {
namespace {

using platform::MainLoop;
using platform::media::MediaScript;
using platform::media::MediaScriptRegistry;
using Counts = std::map<std::string, int>;
namespace fixtures = testkit::LoadedAdFixtures;

constexpr const char* kPlaysURL = "https://v.example.com/endings.mp4";
constexpr const char* kBrokenURL = "https://v.example.com/endings-broken.mp4";
const QORExposureConfig kMeasuring{0.5, 1, 0.2, 0.01, true};

QORError secondFailure() {
    return QORError(QORErrorCode::unknown, QORErrorContext{QORErrorModule::sdk, "videoPlayerLoad"}, "未知错误",
                    "a second failure of the player", QORErrorDomain::unknown, QORErrorLevel::fatal,
                    QORErrorStage::unknown);
}

// Counts the terminal calls of every format's delegate: "close", "finish <reason>", "failPlayback", and the
// banner's "detach" and "destroy"; `told` lists every call of the video formats' delegates, in order.
class EndingsDelegate final : public QORBannerAdDelegate,
                              public QORNativeAdViewDelegate,
                              public QORRewardedVideoAdDelegate,
                              public QORInterstitialAdDelegate,
                              public QORSplashAdDelegate,
                              public QORVideoAdViewDelegate {
public:
    Counts heard;
    std::vector<std::string> told;

    void bannerAdDidClose(const QORBannerDisplayModel&) override { ++heard["close"]; }
    void bannerAdDidDetach(const QORBannerDisplayModel&) override { ++heard["detach"]; }
    void bannerAdDidDestroy(const QORBannerDisplayModel&) override { ++heard["destroy"]; }

    void nativeAdViewDidRender(const QORAdDisplayModel&) override {}
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<platform::ui::Point>) override {}
    void nativeAdViewDidClose(const QORAdDisplayModel&) override { ++heard["close"]; }
    void nativeAdView(const QORAdDisplayModel&, const QORError&) override {}

    void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) override { tell("expose"); }
    void rewardedVideoDidClick(const QORRewardedVideoDisplayModel&, std::optional<platform::ui::Point>) override {
        tell("click");
    }
    void rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) override { tell("start"); }
    void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) override { tell("complete"); }
    void rewardedVideoDidSkip(const QORRewardedVideoDisplayModel&) override { tell("skip"); }
    void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&, const QORRewardedInfo&) override {
        tell("reward");
    }
    void rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel&, const QORError&) override {
        tell("failAction");
    }
    void rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) override { end("close"); }
    void rewardedVideoDidFinish(const QORRewardedVideoDisplayModel&, QORRewardedVideoFinishReason reason) override {
        end("finish " + std::string(toString(reason)));
    }
    void rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel&, const QORError&) override {
        end("failPlayback");
    }

    void interstitialAdDidExpose(const QORInterstitialDisplayModel&) override { tell("expose"); }
    void interstitialAdDidClick(const QORInterstitialDisplayModel&, std::optional<platform::ui::Point>) override {
        tell("click");
    }
    void interstitialAdDidVideoStart(const QORInterstitialDisplayModel&) override { tell("start"); }
    void interstitialAdDidVideoComplete(const QORInterstitialDisplayModel&) override { tell("complete"); }
    void interstitialAdDidVideoSkip(const QORInterstitialDisplayModel&) override { tell("skip"); }
    void interstitialAdDidFailAction(const QORInterstitialDisplayModel&, const QORError&) override {
        tell("failAction");
    }
    void interstitialAdDidClose(const QORInterstitialDisplayModel&) override { end("close"); }
    void interstitialAdDidFinish(const QORInterstitialDisplayModel&, QORInterstitialFinishReason reason) override {
        end("finish " + std::string(toString(reason)));
    }
    void interstitialAdDidFailPlayback(const QORInterstitialDisplayModel&, const QORError&) override {
        end("failPlayback");
    }

    void splashAdDidExpose(const QORSplashDisplayModel&) override { tell("expose"); }
    void splashAdDidClick(const QORSplashDisplayModel&, std::optional<platform::ui::Point>) override { tell("click"); }
    void splashAdDidSkip(const QORSplashDisplayModel&) override { tell("skip"); }
    void splashAdDidFinish(const QORSplashDisplayModel&, QORSplashFinishReason reason) override {
        end("finish " + std::string(toString(reason)));
    }
    void splashAdDidFailAction(const QORSplashDisplayModel&, const QORError&) override { tell("failAction"); }

    void videoAdViewDidRender(const QORVideoAdData&) override { tell("render"); }
    void videoAdViewDidClick(const QORVideoAdData&, std::optional<platform::ui::Point>) override { tell("click"); }
    void videoAdViewDidClose(const QORVideoAdData&) override { end("close"); }
    void videoAdViewDidStart(const QORVideoAdData&) override { tell("start"); }
    void videoAdViewDidComplete(const QORVideoAdData&) override { tell("complete"); }
    void videoAdViewDidSkip(const QORVideoAdData&) override { tell("skip"); }
    void videoAdViewDidFailPlayback(const QORVideoAdData&, const QORError&) override { end("failPlayback"); }
    void videoAdViewDidFailAction(const QORVideoAdData&, const QORError&) override { tell("failAction"); }

private:
    void tell(std::string call) { told.push_back(std::move(call)); }
    void end(const std::string& call) {
        ++heard[call];
        tell(call);
    }
};

class ShowEndingsTest : public testkit::AdViewFixture {
protected:
    ShowEndingsTest() {
        MediaScriptRegistry::shared().reset();
        MediaScript plays;
        plays.readyAfterSeconds = 0.2;
        plays.durationSeconds = 30;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kPlaysURL), plays);
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kBrokenURL),
                                                MediaScript::failing("cannot decode", 0.3));
        window_->setRootViewController(root_);
        root_->view().addSubview(hostView_);
        hostView_->setFrame(platform::ui::Rect{0, 0, 375, 400});
    }
    ~ShowEndingsTest() override {
        shown_.reset();
        hostView_->removeFromSuperview();
        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        MainLoop::shared().drain();
        MediaScriptRegistry::shared().reset();
    }

    template <class Case>
    const auto& model(QORAdType type, const std::string& id, bool broken) {
        models_.push_back(std::make_shared<QORLoadedAd>(*fixtures::loadedAd(
            type, fixtures::adBid(id, url("/img/" + id + ".png"), broken ? kBrokenURL : kPlaysURL))));
        const auto& value = std::get<Case>(models_.back()->value());
        if constexpr (requires { value.model; }) {
            return value.model;
        } else {
            return value.data;
        }
    }
    // The format's own show call for a new ad of `type`; the banner or native view stays in shown_.
    bool show(QORAdType type, const std::string& id, bool broken, const std::shared_ptr<EndingsDelegate>& host) {
        switch (type) {
            case QORAdType::rewardedVideo:
                return sdk_->showRewardedVideoAd(model<QORLoadedAd::RewardedVideo>(type, id, broken), *root_, host,
                                                 kMeasuring) != nullptr;
            case QORAdType::interstitial:
                return sdk_->showInterstitialAd(model<QORLoadedAd::Interstitial>(type, id, broken), *root_, host,
                                                kMeasuring) != nullptr;
            case QORAdType::splash:
                return sdk_->showSplashAd(model<QORLoadedAd::Splash>(type, id, broken), *root_, host, kMeasuring) !=
                       nullptr;
            case QORAdType::banner:
                shown_ = sdk_->showBannerAd(model<QORLoadedAd::Banner>(type, id, broken), hostView_, host, kMeasuring);
                return shown_ != nullptr;
            case QORAdType::native:
                shown_ = sdk_->showNativeAd(model<QORLoadedAd::Native>(type, id, broken), *hostView_, host, kMeasuring);
                return shown_ != nullptr;
            default:
                return sdk_->showFullScreenVideoAd(model<QORLoadedAd::FullScreenVideo>(type, id, broken), *root_, host,
                                                   kMeasuring) != nullptr;
        }
    }
    // The container on screen, held for the row: taps after the end still reach its view.
    template <class Container>
    std::shared_ptr<Container> held() {
        auto* on = root_->presentedViewController();
        auto container = on == nullptr ? nullptr : std::dynamic_pointer_cast<Container>(on->shared_from_this());
        if (!container) throw std::runtime_error("nothing of that kind is presented");
        return container;
    }
    // The host takes the presentation away, twice over.
    void hostDismisses() {
        root_->dismiss(false);
        root_->dismiss(false);
        MainLoop::shared().drain();
    }

    // Off again however the test ends: the tracker's presentation guard would refuse later tests' shows.
    struct Recording {
        Recording() { QORAdTracker::shared().configure(true); }
        ~Recording() {
            QORAdEventRecorder::shared().configure(false);
            QORAdTracker::shared().configure(false);
        }
    };
    static void recordAfresh() {
        QORAdEventRecorder::shared().configure(false);
        QORAdEventRecorder::shared().configure(true, 100000);
    }
    // What the SDK object was asked to report (each report leaves its trace event), and what came after the end.
    static std::vector<std::string> reported() {
        std::vector<std::string> lines;
        for (const auto& event : QORAdEventRecorder::shared().snapshot(100000).recentEvents) {
            if (event.detail && event.detail->starts_with("report event=")) lines.push_back(*event.detail);
        }
        return lines;
    }
    static std::vector<std::string> since(const std::vector<std::string>& lines, std::size_t end) {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(end, lines.size())), lines.end()};
    }

    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    std::vector<std::shared_ptr<QORLoadedAd>> models_;
    std::shared_ptr<platform::ui::View> hostView_ = std::make_shared<platform::ui::View>();
    // The banner or native view the row showed, as the host keeps it.
    std::shared_ptr<platform::ui::View> shown_;
};

TEST_F(ShowEndingsTest, EachTerminalCallReachesTheHostOnceHoweverTheShowEnds) {
    struct Case {
        const char* format;
        const char* ending;
        QORAdType type;
        bool broken;
        std::function<void()> end;
        Counts heard;
    };
    const auto tapTwice = [](const std::function<void()>& tap) {
        tap();
        tap();
        MainLoop::shared().drain();
    };
    const std::vector<Case> cases{
        {"rewarded",
         "closed after the end",
         QORAdType::rewardedVideo,
         false,
         [&] {
             tick(31);
             auto container = held<QORRewardedVideoContainerViewController>();
             tapTwice([&] { container->rewardedView()->onTapClose(); });
         },
         {{"close", 1}, {"finish closedByUser", 1}}},
        {"rewarded",
         "closed before the end",
         QORAdType::rewardedVideo,
         false,
         [&] {
             tick(2);
             auto container = held<QORRewardedVideoContainerViewController>();
             tapTwice([&] { container->rewardedView()->onTapClose(); });
         },
         {{"close", 1}, {"finish closedByUser", 1}}},
        {"rewarded",
         "skipped, then closed",
         QORAdType::rewardedVideo,
         false,
         [&] {
             tick(6);
             auto container = held<QORRewardedVideoContainerViewController>();
             tapTwice([&] { container->rewardedView()->rewardPill().onTapClose(); });
             container->rewardedView()->onTapClose();
         },
         {{"close", 1}, {"finish skipped", 1}}},
        {"rewarded",
         "time-out, then a close",
         QORAdType::rewardedVideo,
         false,
         [&] {
             auto container = held<QORRewardedVideoContainerViewController>();
             tick(61);
             tapTwice([&] { container->rewardedView()->onTapClose(); });
         },
         {{"finish autoClosed", 1}}},
        {"rewarded",
         "playback failure, reported twice, then a close",
         QORAdType::rewardedVideo,
         true,
         [&] {
             auto container = held<QORRewardedVideoContainerViewController>();
             tick(1);
             QORRewardedVideoAdView& view = *container->rewardedView();
             if (view.playerView().onFailed) view.playerView().onFailed(secondFailure());
             tapTwice([&] { view.onTapClose(); });
         },
         {{"failPlayback", 1}, {"finish failed", 1}}},
        {"rewarded",
         "dismissed by the host",
         QORAdType::rewardedVideo,
         false,
         [&] {
             tick(2);
             hostDismisses();
         },
         {{"finish dismissed", 1}}},
        {"interstitial",
         "closed",
         QORAdType::interstitial,
         false,
         [&] {
             tick(2.5);
             auto container = held<QORInterstitialContainerViewController>();
             tapTwice([&] { container->interstitialView()->onTapClose(); });
         },
         {{"close", 1}, {"finish closedByUser", 1}}},
        {"interstitial",
         "time-out, then a close",
         QORAdType::interstitial,
         false,
         [&] {
             auto container = held<QORInterstitialContainerViewController>();
             tick(11);
             tapTwice([&] { container->interstitialView()->onTapClose(); });
         },
         {{"finish autoClosed", 1}}},
        {"interstitial",
         "playback failure, reported twice",
         QORAdType::interstitial,
         true,
         [&] {
             auto container = held<QORInterstitialContainerViewController>();
             tick(1);
             auto& player = container->interstitialView()->contentView().playerView();
             if (player.onFailed) player.onFailed(secondFailure());
             tapTwice([&] { container->interstitialView()->onTapClose(); });
         },
         {{"failPlayback", 1}, {"finish failed", 1}}},
        {"interstitial",
         "dismissed by the host",
         QORAdType::interstitial,
         false,
         [&] {
             tick(2);
             hostDismisses();
         },
         {{"finish dismissed", 1}}},
        {"splash",
         "skipped",
         QORAdType::splash,
         false,
         [&] {
             tick(2.5);
             auto container = held<QORSplashContainerViewController>();
             tapTwice([&] { container->splashView()->onTapSkip(); });
         },
         {{"finish skipped", 1}}},
        {"splash",
         "show time-out, then a skip",
         QORAdType::splash,
         false,
         [&] {
             auto container = held<QORSplashContainerViewController>();
             tick(12);
             tapTwice([&] { container->splashView()->onTapSkip(); });
         },
         {{"finish timeout", 1}}},
        {"splash",
         "video failing twice (its picture stays up), then skipped",
         QORAdType::splash,
         true,
         [&] {
             auto container = held<QORSplashContainerViewController>();
             tick(1);
             auto& player = container->splashView()->videoPlayerView();
             if (player.onFailed) player.onFailed(secondFailure());
             tapTwice([&] { container->splashView()->onTapSkip(); });
         },
         {{"finish skipped", 1}}},
        {"splash",
         "dismissed by the host",
         QORAdType::splash,
         false,
         [&] {
             tick(2);
             hostDismisses();
         },
         {{"finish dismissed", 1}}},
        {"banner",
         "closed twice, then destroyed twice",
         QORAdType::banner,
         false,
         [&] {
             tick(2);
             auto& banner = dynamic_cast<QORBannerAdView&>(*shown_);
             tapTwice([&] { banner.onTapClose(); });
             banner.destroy();
             banner.destroy();
             MainLoop::shared().drain();
         },
         {{"close", 1}, {"detach", 1}, {"destroy", 1}}},
        {"banner",
         "destroyed by the host twice",
         QORAdType::banner,
         false,
         [&] {
             tick(2);
             auto& banner = dynamic_cast<QORBannerAdView&>(*shown_);
             banner.destroy();
             banner.destroy();
             MainLoop::shared().drain();
         },
         {{"destroy", 1}}},
        {"banner",
         "released by the host",
         QORAdType::banner,
         false,
         [&] {
             tick(2);
             shown_->removeFromSuperview();
             shown_.reset();
             MainLoop::shared().drain();
         },
         {{"detach", 1}}},
        {"native",
         "closed twice",
         QORAdType::native,
         false,
         [&] {
             tick(2);
             auto& native = dynamic_cast<QORNativeAdView&>(*shown_);
             tapTwice([&] { native.onTapClose(); });
         },
         {{"close", 1}}},
        {"native",
         "released by the host",
         QORAdType::native,
         false,
         [&] {
             tick(2);
             shown_->removeFromSuperview();
             shown_.reset();
             MainLoop::shared().drain();
         },
         {}},
        {"full-screen video",
         "closed",
         QORAdType::fullScreenVideo,
         false,
         [&] {
             tick(2.5);
             auto container = held<QORFullScreenVideoContainerViewController>();
             tapTwice([&] { container->adView()->onTapClose(); });
         },
         {{"close", 1}}},
        {"full-screen video",
         "played to the end, then closed",
         QORAdType::fullScreenVideo,
         false,
         [&] {
             tick(31);
             auto container = held<QORFullScreenVideoContainerViewController>();
             tapTwice([&] { container->adView()->onTapClose(); });
         },
         {{"close", 1}}},
        {"full-screen video",
         "playback failure, reported twice",
         QORAdType::fullScreenVideo,
         true,
         [&] {
             auto container = held<QORFullScreenVideoContainerViewController>();
             tick(1);
             auto& player = container->adView()->playerView();
             if (player.onFailed) player.onFailed(secondFailure());
         },
         {{"failPlayback", 1}}},
        {"full-screen video",
         "dismissed by the host",
         QORAdType::fullScreenVideo,
         false,
         [&] {
             tick(2);
             hostDismisses();
         },
         {{"close", 1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        auto host = std::make_shared<EndingsDelegate>();
        const std::string id = "end-" + std::to_string(n++);
        const bool shown = show(c.type, id, c.broken, host);
        ASSERT_TRUE(shown);
        window_->layoutIfNeeded();
        c.end();
        // Whatever is still due (time-outs, countdowns, the player) has its chance to tell a second ending.
        tick(70, 0.5);
        EXPECT_EQ(host->heard, c.heard);
        int endings = 0;
        for (const auto& [call, times] : host->heard) endings += call.starts_with("finish ") ? 1 : 0;
        EXPECT_LE(endings, 1) << "one ending per show";
        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        if (shown_) shown_->removeFromSuperview();
        shown_.reset();
        MainLoop::shared().drain();
    }
}

// After a show with video has ended, however it ended, nothing of it is reported and its host hears nothing more,
// although the host still holds its container: the rest of the video's time passes on the clock, its player's
// callbacks fire late (start, positions, quartiles, mute, pause, resume, completion, a failure) and the user taps
// every control. Its player is released at the end.
TEST_F(ShowEndingsTest, NothingOfAVideoShowIsReportedOrToldAfterItsEnd) {
    const Recording recording;
    struct Case {
        const char* format;
        const char* ending;
        QORAdType type;
        bool broken;
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> end;
    };
    using Held = std::shared_ptr<platform::ui::ViewController>;
    const auto rewarded = [](const Held& held) {
        return std::dynamic_pointer_cast<QORRewardedVideoContainerViewController>(held)->rewardedView();
    };
    const auto interstitial = [](const Held& held) {
        return std::dynamic_pointer_cast<QORInterstitialContainerViewController>(held)->interstitialView();
    };
    const auto splash = [](const Held& held) {
        return std::dynamic_pointer_cast<QORSplashContainerViewController>(held)->splashView();
    };
    const auto fullScreen = [](const Held& held) {
        return std::dynamic_pointer_cast<QORFullScreenVideoContainerViewController>(held)->adView();
    };
    const std::vector<Case> cases{
        {"rewarded", "closed", QORAdType::rewardedVideo, false,
         [&](const Held& held) {
             tick(2);
             rewarded(held)->onTapClose();
         }},
        {"rewarded", "skipped", QORAdType::rewardedVideo, false,
         [&](const Held& held) {
             tick(6);
             rewarded(held)->rewardPill().onTapClose();
         }},
        {"rewarded", "show time-out", QORAdType::rewardedVideo, false, [&](const Held&) { tick(61); }},
        {"rewarded", "playback failure", QORAdType::rewardedVideo, true, [&](const Held&) { tick(1); }},
        {"rewarded", "dismissed by the host", QORAdType::rewardedVideo, false,
         [&](const Held&) {
             tick(2);
             hostDismisses();
         }},
        {"interstitial", "closed", QORAdType::interstitial, false,
         [&](const Held& held) {
             tick(2.5);
             interstitial(held)->onTapClose();
         }},
        {"interstitial", "show time-out", QORAdType::interstitial, false, [&](const Held&) { tick(11); }},
        {"interstitial", "dismissed by the host", QORAdType::interstitial, false,
         [&](const Held&) {
             tick(2);
             hostDismisses();
         }},
        {"splash", "skipped", QORAdType::splash, false,
         [&](const Held& held) {
             tick(2.5);
             splash(held)->onTapSkip();
         }},
        {"splash", "show time-out", QORAdType::splash, false, [&](const Held&) { tick(12); }},
        {"splash", "dismissed by the host", QORAdType::splash, false,
         [&](const Held&) {
             tick(2);
             hostDismisses();
         }},
        {"full-screen video", "closed", QORAdType::fullScreenVideo, false,
         [&](const Held& held) {
             tick(2.5);
             fullScreen(held)->onTapClose();
         }},
        {"full-screen video", "skipped", QORAdType::fullScreenVideo, false,
         [&](const Held& held) {
             tick(6);
             fullScreen(held)->onTapSkip();
         }},
        {"full-screen video", "dismissed by the host", QORAdType::fullScreenVideo, false,
         [&](const Held&) {
             tick(2);
             hostDismisses();
         }},
    };
    // The player of the show and every control its user could still reach.
    struct Surface {
        QORVideoPlayerView* player = nullptr;
        std::function<void()> taps;
    };
    const auto surface = [&](QORAdType type, const Held& held) -> Surface {
        switch (type) {
            case QORAdType::rewardedVideo: {
                auto view = rewarded(held);
                return {&view->playerView(), [view] {
                            view->onTapMainAsset(platform::ui::Point{100, 100});
                            view->onTapCTA(view->ctaButton());
                            view->onTapMute();
                            view->rewardPill().onTapClose();
                            view->onTapSkip();
                            view->onTapClose();
                        }};
            }
            case QORAdType::interstitial: {
                auto view = interstitial(held);
                return {&view->contentView().playerView(), [view] {
                            auto& content = view->contentView();
                            for (const auto& tap : {content.onTapAd, content.onTapCTA}) {
                                if (tap) tap();
                            }
                            view->onTapClose();
                        }};
            }
            case QORAdType::splash: {
                auto view = splash(held);
                return {&view->videoPlayerView(), [view] {
                            view->onTapCTA(view->ctaButton());
                            view->onTapMute();
                            view->onTapSkip();
                        }};
            }
            default: {
                auto view = fullScreen(held);
                return {&view->playerView(), [view] {
                            view->onTapMainAsset(platform::ui::Point{100, 100});
                            view->onTapCTA();
                            view->onTapMute();
                            view->onTapSkip();
                            view->onTapClose();
                        }};
            }
        }
    };
    const auto playerFiresLate = [](QORVideoPlayerView& player) {
        if (player.onReadyToPlay) player.onReadyToPlay();
        if (player.onPlayStarted) player.onPlayStarted();
        for (const double seconds : {8.0, 15.0, 23.0, 30.0}) {
            if (player.onPlaybackProgress) player.onPlaybackProgress(seconds, 30);
        }
        for (const QORVideoEvent event :
             {QORVideoEvent::firstQuartile, QORVideoEvent::midpoint, QORVideoEvent::thirdQuartile, QORVideoEvent::mute,
              QORVideoEvent::unmute, QORVideoEvent::pause, QORVideoEvent::resume}) {
            if (player.onVASTTrackingEvent) player.onVASTTrackingEvent(event);
        }
        if (player.onPlayPaused) player.onPlayPaused();
        if (player.onPlayCompleted) player.onPlayCompleted();
        if (player.onFailed) player.onFailed(secondFailure());
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        recordAfresh();
        auto host = std::make_shared<EndingsDelegate>();
        ASSERT_TRUE(show(c.type, "after-" + std::to_string(n++), c.broken, host));
        window_->layoutIfNeeded();
        auto* presented = root_->presentedViewController();
        ASSERT_NE(presented, nullptr);
        const Held held = presented->shared_from_this();
        const Surface reach = surface(c.type, held);
        c.end(held);
        MainLoop::shared().drain();
        int endings = 0;
        for (const auto& [call, times] : host->heard) endings += times;
        EXPECT_GE(endings, 1) << "the show ended";
        EXPECT_EQ(reach.player->player(), nullptr) << "the player is released at the end";
        const std::size_t reportedAtTheEnd = reported().size();
        const std::size_t toldAtTheEnd = host->told.size();

        tick(40, 0.5);
        playerFiresLate(*reach.player);
        reach.taps();
        MainLoop::shared().drain();
        tick(2, 0.5);
        EXPECT_EQ(since(reported(), reportedAtTheEnd), std::vector<std::string>{}) << "reported after the end";
        EXPECT_EQ(since(host->told, toldAtTheEnd), std::vector<std::string>{}) << "told after the end";
        EXPECT_EQ(reach.player->player(), nullptr);

        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        MainLoop::shared().drain();
    }
}

// The user's close ends the video it stops: the close is reported (with the skip it counts as), not a pause.
TEST_F(ShowEndingsTest, AVideoClosedWhilePlayingReportsItsCloseNotAPause) {
    const Recording recording;
    using Held = std::shared_ptr<platform::ui::ViewController>;
    struct Case {
        const char* format;
        const char* ending;
        QORAdType type;
        std::function<void(const Held&)> close;
    };
    const auto rewarded = [](const Held& held) {
        return std::dynamic_pointer_cast<QORRewardedVideoContainerViewController>(held)->rewardedView();
    };
    const std::vector<Case> cases{
        {"rewarded", "closed", QORAdType::rewardedVideo,
         [&](const Held& held) {
             tick(2);
             rewarded(held)->onTapClose();
         }},
        {"rewarded", "skipped", QORAdType::rewardedVideo,
         [&](const Held& held) {
             tick(6);
             rewarded(held)->rewardPill().onTapClose();
         }},
        {"interstitial", "closed", QORAdType::interstitial,
         [&](const Held& held) {
             tick(2.5);
             std::dynamic_pointer_cast<QORInterstitialContainerViewController>(held)->interstitialView()->onTapClose();
         }},
    };
    const auto has = [](const std::vector<std::string>& lines, const std::string& event) {
        return std::ranges::any_of(lines, [&](const std::string& line) {
            return line == "report event=" + event || line.starts_with("report event=" + event + " ");
        });
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        recordAfresh();
        auto host = std::make_shared<EndingsDelegate>();
        ASSERT_TRUE(show(c.type, "pause-" + std::to_string(n++), false, host));
        window_->layoutIfNeeded();
        auto* presented = root_->presentedViewController();
        ASSERT_NE(presented, nullptr);
        const Held held = presented->shared_from_this();
        c.close(held);
        MainLoop::shared().drain();
        tick(2, 0.5);
        const std::vector<std::string> lines = reported();
        EXPECT_TRUE(has(lines, "videoStart")) << "the video played";
        EXPECT_TRUE(has(lines, "close")) << "the close is reported";
        EXPECT_FALSE(has(lines, "videoPause")) << "no pause is reported for the close";

        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        MainLoop::shared().drain();
    }
}

// What may still arrive for a show that has ended, however it ended: the results of a click it took before (the
// deep link's outcome, the action's own tracking event, the action's failure), and a rewarded show's skip, close
// and reward asked again through its coordinator. The click's results are billed as part of that click; the host
// hears nothing of the show any more, and no skip, close or reward of it is reported or granted.
TEST_F(ShowEndingsTest, AfterTheEndOnlyAClicksOwnResultsAreBilledAndTheHostHearsNothing) {
    const Recording recording;
    using Held = std::shared_ptr<platform::ui::ViewController>;
    struct Case {
        const char* format;
        const char* ending;
        QORAdType type;
        bool broken;
        std::function<void(const Held&)> end;
    };
    const auto rewarded = [](const Held& held) {
        return std::dynamic_pointer_cast<QORRewardedVideoContainerViewController>(held)->rewardedView();
    };
    const auto interstitial = [](const Held& held) {
        return std::dynamic_pointer_cast<QORInterstitialContainerViewController>(held)->interstitialView();
    };
    const auto splash = [](const Held& held) {
        return std::dynamic_pointer_cast<QORSplashContainerViewController>(held)->splashView();
    };
    const auto fullScreen = [](const Held& held) {
        return std::dynamic_pointer_cast<QORFullScreenVideoContainerViewController>(held)->adView();
    };
    const std::vector<Case> cases{
        {"rewarded", "closed", QORAdType::rewardedVideo, false,
         [&](const Held& held) {
             tick(2);
             rewarded(held)->onTapClose();
         }},
        {"rewarded", "show time-out after its reward", QORAdType::rewardedVideo, false, [&](const Held&) { tick(61); }},
        {"rewarded", "playback failure", QORAdType::rewardedVideo, true, [&](const Held&) { tick(1); }},
        {"rewarded", "dismissed by the host", QORAdType::rewardedVideo, false,
         [&](const Held&) {
             tick(2);
             hostDismisses();
         }},
        {"interstitial", "closed", QORAdType::interstitial, false,
         [&](const Held& held) {
             tick(2.5);
             interstitial(held)->onTapClose();
         }},
        {"splash", "skipped", QORAdType::splash, false,
         [&](const Held& held) {
             tick(2.5);
             splash(held)->onTapSkip();
         }},
        {"full-screen video", "closed", QORAdType::fullScreenVideo, false,
         [&](const Held& held) {
             tick(2.5);
             fullScreen(held)->onTapClose();
         }},
    };
    // The late results, as the click chain hands them to the show's event sink; false when nothing is bound.
    const auto clickResults = [](auto& coordinator) {
        if (!coordinator || !coordinator->model()) return false;
        const QORAdDisplayModel& display = coordinator->model()->displayModel;
        coordinator->onDeeplinkResult(display, true);
        (void)coordinator->onActionTrackingEvent(display, QORTrackingEvent::open);
        coordinator->onDeeplinkResult(display, false);
        coordinator->onActionFailed(display, secondFailure());
        return true;
    };
    const auto fireLate = [&](QORAdType type, const Held& held) {
        switch (type) {
            case QORAdType::rewardedVideo: {
                const auto coordinator = rewarded(held)->reportCoordinator();
                if (!clickResults(coordinator)) return false;
                EXPECT_FALSE(coordinator->onSkip());
                EXPECT_FALSE(coordinator->onUserClose(true));
                EXPECT_FALSE(coordinator->onUserClose(false));
                EXPECT_FALSE(coordinator->grantRewardIfNeeded());
                return true;
            }
            case QORAdType::interstitial: return clickResults(interstitial(held)->reportCoordinator());
            case QORAdType::splash: return clickResults(splash(held)->reportCoordinator());
            default: return clickResults(fullScreen(held)->reportCoordinator());
        }
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        recordAfresh();
        auto host = std::make_shared<EndingsDelegate>();
        ASSERT_TRUE(show(c.type, "late-" + std::to_string(n++), c.broken, host));
        window_->layoutIfNeeded();
        auto* presented = root_->presentedViewController();
        ASSERT_NE(presented, nullptr);
        const Held held = presented->shared_from_this();
        c.end(held);
        MainLoop::shared().drain();
        const std::size_t reportedAtTheEnd = reported().size();
        const std::size_t toldAtTheEnd = host->told.size();

        const bool bound = fireLate(c.type, held);
        MainLoop::shared().drain();
        tick(2, 0.5);
        EXPECT_EQ(since(host->told, toldAtTheEnd), std::vector<std::string>{}) << "told after the end";
        const std::vector<std::string> billed = since(reported(), reportedAtTheEnd);
        std::vector<std::string> events;
        for (const std::string& line : billed) events.push_back(line.substr(0, line.find(' ', 13)));
        const std::vector<std::string> clickResults{"report event=deeplinkSuccess", "report event=open",
                                                    "report event=deeplinkFail"};
        EXPECT_TRUE(bound) << "the ended show is still bound to its coordinator";
        EXPECT_EQ(events, clickResults) << "the click's results alone are billed after the end";

        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        MainLoop::shared().drain();
    }
}

}  // namespace
}  // namespace qor
