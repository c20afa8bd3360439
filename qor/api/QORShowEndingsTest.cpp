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

// The script that plays. The fixture's constructor makes it ready after 0.2 s and 30 s long, so it
// completes at 30.2 s; the moments at which the table rows act are chosen around that number.
constexpr const char* kPlaysURL = "https://v.example.com/endings.mp4";
// The script that fails by itself 0.3 s in. Rows using it act at 1 s, when that failure has
// already arrived, so each failure they fire by hand is a repeat.
constexpr const char* kBrokenURL = "https://v.example.com/endings-broken.mp4";
// Handed to every show call below, so the formats all run under the same exposure settings and a
// difference in what a host hears can't come from them.
const QORExposureConfig kMeasuring{.visibleRatioThreshold = 0.5,
                                   .minimumVisibleDuration = 1,
                                   .checkInterval = 0.2,
                                   .minimumAlpha = 0.01,
                                   .autoStart = true};

// The failure the tests deliver by hand, through a player's onFailed or a coordinator's
// onActionFailed. It is built anew on each call and differs from the script's own "cannot decode",
// as a late error from another source would.
QORError secondFailure() {
    return QORError(QORErrorCode::unknown, QORErrorContext{QORErrorModule::sdk, "videoPlayerLoad"}, "未知错误",
                    "a second failure of the player", QORErrorDomain::unknown, QORErrorLevel::fatal,
                    QORErrorStage::unknown);
}

// Counts the terminal calls of every format's delegate: "close", "finish <reason>", "failPlayback", the banner's
// "detach" and "destroy", and the rewarded "reward"; `told` lists every call of the video formats' delegates, in
// order.
class EndingsDelegate final : public QORBannerAdDelegate,
                              public QORNativeAdViewDelegate,
                              public QORRewardedVideoAdDelegate,
                              public QORInterstitialAdDelegate,
                              public QORSplashAdDelegate,
                              public QORVideoAdViewDelegate {
public:
    // A key appears with its first call, so a call that was not made has no entry at all rather
    // than a zero. Comparing the whole map with an expected one therefore catches an unexpected
    // call as well as a repeated or absent one.
    Counts heard;
    // Grows only at its back, so its size at the moment a show ends marks the border: whatever
    // lies beyond that index was told afterwards. The banner and native callbacks leave it
    // untouched.
    std::vector<std::string> told;

    // The three banner calls are kept under separate keys, because a closed banner is expected to
    // detach and may then be destroyed as well, each of these once.
    void bannerAdDidClose(const QORBannerDisplayModel&) override { ++heard["close"]; }
    void bannerAdDidDetach(const QORBannerDisplayModel&) override { ++heard["detach"]; }
    void bannerAdDidDestroy(const QORBannerDisplayModel&) override { ++heard["destroy"]; }

    // Render, click and failure of a native view end nothing and are ignored, which is why a
    // native row can expect an empty map.
    void nativeAdViewDidRender(const QORAdDisplayModel&) override {}
    void nativeAdViewDidClick(const QORAdDisplayModel&, std::optional<platform::ui::Point>) override {}
    void nativeAdViewDidClose(const QORAdDisplayModel&) override { ++heard["close"]; }
    void nativeAdView(const QORAdDisplayModel&, const QORError&) override {}

    // Calls made through tell() are not terminal: they enter `told`, where a late one is noticed,
    // but not the counts the rows compare.
    void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) override { tell("expose"); }
    void rewardedVideoDidClick(const QORRewardedVideoDisplayModel&, std::optional<platform::ui::Point>) override {
        tell("click");
    }
    void rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) override { tell("start"); }
    void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) override { tell("complete"); }
    void rewardedVideoDidSkip(const QORRewardedVideoDisplayModel&) override { tell("skip"); }
    // The reward is no ending, yet it goes through end() so that it is counted: a second grant
    // would turn its 1 into a 2.
    void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&, const QORRewardedInfo&) override {
        end("reward");
    }
    void rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel&, const QORError&) override {
        tell("failAction");
    }
    void rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) override { end("close"); }
    // The reason is part of the key, so a show that ended first by a skip and then by a time-out
    // leaves two "finish" keys instead of one key counted twice.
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
    // A skipped splash is heard twice by design: "skip" goes to `told` alone and "finish skipped"
    // is the counted ending. No close call is counted for this format, so splash rows expect a
    // finish and nothing else.
    void splashAdDidFinish(const QORSplashDisplayModel&, QORSplashFinishReason reason) override {
        end("finish " + std::string(toString(reason)));
    }
    void splashAdDidFailAction(const QORSplashDisplayModel&, const QORError&) override { tell("failAction"); }

    void videoAdViewDidRender(const QORVideoAdData&) override { tell("render"); }
    void videoAdViewDidClick(const QORVideoAdData&, std::optional<platform::ui::Point>) override { tell("click"); }
    // This delegate counts no finish reason: a full-screen show's terminal calls are "close" and
    // "failPlayback". That is why its rows expect "close" even when the host dismisses it.
    void videoAdViewDidClose(const QORVideoAdData&) override { end("close"); }
    void videoAdViewDidStart(const QORVideoAdData&) override { tell("start"); }
    void videoAdViewDidComplete(const QORVideoAdData&) override { tell("complete"); }
    void videoAdViewDidSkip(const QORVideoAdData&) override { tell("skip"); }
    void videoAdViewDidFailPlayback(const QORVideoAdData&, const QORError&) override { end("failPlayback"); }
    void videoAdViewDidFailAction(const QORVideoAdData&, const QORError&) override { tell("failAction"); }

private:
    void tell(std::string call) { told.push_back(std::move(call)); }
    // Counts and records the same call, so a terminal call shows in both views of the delegate:
    // `heard` for how often, `told` for when.
    void end(const std::string& call) {
        ++heard[call];
        tell(call);
    }
};

// Each test walks a table of rows: begin() shows a new ad, the row's function ends it, the test
// checks the host and clear() takes the show down. One SDK object, one root controller and one
// host view serve all rows of a test, so a row that skipped clear() would leave its presentation
// in the way of the next.
class ShowEndingsTest : public testkit::AdViewFixture {
protected:
    ShowEndingsTest() {
        // The registry is shared by the whole process, so it is emptied before this test's scripts
        // go in. Both scripts must be set before a show creates a player for their address.
        MediaScriptRegistry::shared().reset();
        MediaScript plays;
        // Ready at 0.2 s plus 30 s of play gives the completion at 30.2 s; a row acting at 31 s is
        // 0.8 s past it.
        plays.readyAfterSeconds = 0.2;
        plays.durationSeconds = 30;
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kPlaysURL), plays);
        MediaScriptRegistry::shared().setScript(*platform::URL::parse(kBrokenURL),
                                                MediaScript::failing("cannot decode", 0.3));
        // The root controller has to be in the window before anything is shown: full-screen
        // formats are presented on it, and the banner and native views go into hostView_ beneath
        // its view.
        window_->setRootViewController(root_);
        root_->view().addSubview(hostView_);
        hostView_->setFrame(platform::ui::Rect{0, 0, 375, 400});
    }
    ~ShowEndingsTest() override {
        // The shown view goes first, then its parent and what is still presented. A test stopped
        // early by an ASSERT skips its clear(), so the same work is repeated here.
        shown_.reset();
        hostView_->removeFromSuperview();
        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        // Work queued by the teardown runs now, while sdk_, root_ and models_ still exist; members
        // are destroyed only after this body.
        MainLoop::shared().drain();
        // Comes after the drain, so queued work still finds its scripts, and the next test starts
        // with an empty registry.
        MediaScriptRegistry::shared().reset();
    }

    // Makes a new ad and returns the display model inside it, by reference. The reference stays
    // good because models_ owns the ad through a shared_ptr: when the vector grows, the pointers
    // move but the ads do not. `Case` must be the alternative that belongs to `type`, otherwise
    // std::get throws.
    template <class Case>
    const auto& model(QORAdType type, const std::string& id, bool broken) {
        // The id also names the picture, so "end-0" gets "/img/end-0.png" and no two rows share an
        // ad id or a picture address.
        models_.push_back(std::make_shared<QORLoadedAd>(*fixtures::loadedAd(
            type, fixtures::adBid(id, url("/img/" + id + ".png"), broken ? kBrokenURL : kPlaysURL))));
        const auto& value = std::get<Case>(models_.back()->value());
        // Some alternatives carry their display model as `model`, others as `data`. The test is
        // made at compile time and the branch not taken is dropped, so the return type follows the
        // one that exists.
        if constexpr (requires { value.model; }) {
            return value.model;
        } else {
            return value.data;
        }
    }
    // The format's own show call for a new ad of `type`; the banner or native view stays in shown_.
    bool show(QORAdType type, const std::string& id, bool broken, const std::shared_ptr<EndingsDelegate>& host) {
        // True when the SDK returned something for the show. Four formats are presented on root_
        // and found again through its presentedViewController(); the banner and native ad return a
        // view that has to be kept, as nothing is presented for them.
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
            // Stands for full-screen video. Another type landing here would make std::get in
            // model() throw, since the loaded ad would hold a different alternative.
            default:
                return sdk_->showFullScreenVideoAd(model<QORLoadedAd::FullScreenVideo>(type, id, broken), *root_, host,
                                                   kMeasuring) != nullptr;
        }
    }
    using Held = std::shared_ptr<platform::ui::ViewController>;
    // One row of a table: a new ad of `type`, then `end` on the container it presented (held as the host would, so
    // taps after the end still reach its view; none for the banner and native, which stay in shown_), and what its
    // host should have heard.
    struct Row {
        // The format and the ending serve only the SCOPED_TRACE text, so that a failed check names
        // its row.
        const char* format;
        const char* ending;
        QORAdType type;
        bool broken;
        // Receives null for the banner and native rows, whose functions therefore ignore the
        // argument and work on shown_.
        std::function<void(const Held&)> end;
        // Left out by the tests that check something other than exact counts. In the first test an
        // empty map is a real expectation: no terminal call at all.
        Counts heard = {};
    };
    // The row's ad shown for `host`, laid out; its container.
    Held begin(const Row& row, const std::string& id, const std::shared_ptr<EndingsDelegate>& host) {
        // Throws instead of asserting, since gtest's ASSERT macros can't be used in a function
        // that returns a value. Going on would let a refused show pass as one that stayed silent.
        if (!show(row.type, id, row.broken, host)) throw std::runtime_error("the show was refused");
        // Layout is settled before the row's function moves the clock, so views have their sizes
        // when time starts to pass.
        window_->layoutIfNeeded();
        auto* on = root_->presentedViewController();
        // Turns the raw pointer into an owner, so the container and the view inside it outlive a
        // dismissal and can still be tapped.
        return on == nullptr ? nullptr : on->shared_from_this();
    }
    // The row's show taken down before the next.
    void clear() {
        while (root_->presentedViewController() != nullptr) root_->dismiss(false);
        // A row in which the host released its view has already left shown_ null.
        if (shown_) shown_->removeFromSuperview();
        shown_.reset();
        // Work queued by this show runs out here, before the next row makes its own.
        MainLoop::shared().drain();
    }
    // After `seconds`, `act` on the container, `times` over.
    std::function<void(const Held&)> after(double seconds, int times, std::function<void(const Held&)> act) {
        // Moves the clock first, then repeats `act` with no time and no drain in between. The
        // second of two taps thus arrives while whatever the first one queued is still pending, as
        // in a fast double tap. The queue is drained once, after the last.
        return [this, seconds, act = std::move(act), times](const Held& held) {
            tick(seconds);
            // With an empty `act` only time passes: after(61) is a row in which nobody touches the
            // show and its time-out ends it.
            for (int i = 0; act && i < times; ++i) act(held);
            MainLoop::shared().drain();
        };
    }
    // With one number the action happens once. In after(0, completes) the clock moves by 0 s, so
    // the action follows the previous step directly, and the drain still comes after it.
    std::function<void(const Held&)> after(double seconds, std::function<void(const Held&)> act = {}) {
        return after(seconds, 1, std::move(act));
    }
    // This and the three helpers below expect a container of their own format: a different one
    // makes the cast null, and the result is used at once. The row's `type` and its function must
    // therefore agree.
    static std::shared_ptr<QORRewardedVideoAdView> rewarded(const Held& held) {
        return std::dynamic_pointer_cast<QORRewardedVideoContainerViewController>(held)->rewardedView();
    }
    static std::shared_ptr<QORInterstitialAdView> interstitial(const Held& held) {
        return std::dynamic_pointer_cast<QORInterstitialContainerViewController>(held)->interstitialView();
    }
    static std::shared_ptr<QORSplashAdView> splash(const Held& held) {
        return std::dynamic_pointer_cast<QORSplashContainerViewController>(held)->splashView();
    }
    static std::shared_ptr<QORVideoAdView> fullScreen(const Held& held) {
        return std::dynamic_pointer_cast<QORFullScreenVideoContainerViewController>(held)->adView();
    }
    // The host takes the presentation away, twice over.
    void hostDismisses() {
        // The first call ends the show. The repeat finds it already taken away and must not
        // produce a second "dismissed".
        root_->dismiss(false);
        root_->dismiss(false);
        MainLoop::shared().drain();
    }

    // Off again however the test ends: the tracker's presentation guard would refuse later tests' shows.
    struct Recording {
        // Must exist before the first show, since the tests read the trace events that reports
        // leave. The recorder itself is switched on later, by recordAfresh() for each case.
        Recording() { QORAdTracker::shared().configure(true); }
        ~Recording() {
            // Both are process-wide. The destructor runs on an early return from an ASSERT too, so
            // the recorder that recordAfresh() turned on doesn't stay on for other tests.
            QORAdEventRecorder::shared().configure(false);
            QORAdTracker::shared().configure(false);
        }
    };
    static void recordAfresh() {
        // Off and on again, to start a case with nothing recorded. One test reads a case's whole
        // record, where a "close" left by the previous case would count as this one's.
        QORAdEventRecorder::shared().configure(false);
        // The same figure is passed to snapshot() in reported(). The tests compare positions in
        // that list before and after, which holds only while earlier events stay in it.
        QORAdEventRecorder::shared().configure(true, 100000);
    }
    // What the SDK object was asked to report (each report leaves its trace event), and what came after the end.
    static std::vector<std::string> reported() {
        std::vector<std::string> lines;
        for (const auto& event : QORAdEventRecorder::shared().snapshot(100000).recentEvents) {
            // The detail is optional, so its presence is checked before its text. Events of other
            // kinds are passed over, and the order of the rest is kept.
            if (event.detail && event.detail->starts_with("report event=")) lines.push_back(*event.detail);
        }
        return lines;
    }
    // The tail of `lines` from index `end`: with 5 lines and an `end` of 3 it is the last two,
    // with an `end` of 5 it is empty. An `end` beyond the size is cut down to it, which also gives
    // an empty list instead of an iterator out of range.
    static std::vector<std::string> since(const std::vector<std::string>& lines, std::size_t end) {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(end, lines.size())), lines.end()};
    }

    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    std::shared_ptr<platform::ui::ViewController> root_ = std::make_shared<platform::ui::ViewController>();
    // Gains one ad per show and is not emptied by clear(), so models handed to the SDK by
    // reference live as long as the fixture, even for containers a test still holds.
    std::vector<std::shared_ptr<QORLoadedAd>> models_;
    std::shared_ptr<platform::ui::View> hostView_ = std::make_shared<platform::ui::View>();
    // The banner or native view the row showed, as the host keeps it.
    std::shared_ptr<platform::ui::View> shown_;
};

// The 30-second video completes at 30.2 s; the rewarded skip opens at 5 s, its show times out at 60 s, the
// interstitial's at 10 s and the splash's at 11 s.
TEST_F(ShowEndingsTest, EachTerminalCallAndTheRewardReachTheHostOnceHoweverTheShowEnds) {
    // These small actions stand for the user, a timer and the player. They are called directly, so
    // they can be fired at moments when the real source would have fallen silent.
    const auto close = [](const Held& held) { rewarded(held)->onTapClose(); };
    // The skip of a rewarded show is a tap on its reward pill, a different control from the view's
    // own close; after 5 s it ends the show as "skipped".
    const auto skip = [](const Held& held) { rewarded(held)->rewardPill().onTapClose(); };
    // Does by hand what a countdown tick does, so a row can fire ticks after the show has ended.
    const auto countdown = [](const Held& held) { rewarded(held)->refreshRewardPill(); };
    const auto completes = [](const Held& held) {
        // The callback may be empty once a show has ended, and calling an empty std::function
        // throws.
        auto& player = rewarded(held)->playerView();
        if (player.onPlayCompleted) player.onPlayCompleted();
    };
    const auto fails = [](QORVideoPlayerView& player) {
        if (player.onFailed) player.onFailed(secondFailure());
    };
    // Runs two steps in order on the same container. A first step made by after() drains the queue
    // before the second begins, so the second meets a show whose ending has been fully delivered.
    const auto then = [](std::function<void(const Held&)> first, std::function<void(const Held&)> second) {
        return [first = std::move(first), second = std::move(second)](const Held& held) {
            first(held);
            second(held);
        };
    };
    // For closes later than 30.2 s: the video has completed and the reward is out, so the close
    // adds its own call and one finish. The same close at 2 s gives the last two without the
    // reward.
    const Counts closedAfterReward{{"reward", 1}, {"close", 1}, {"finish closedByUser", 1}};
    // In the first row the clock goes to 31 s, the reward is told at the completion, the first tap
    // gives "close" and "finish closedByUser", and the second gives nothing. The row that only
    // ticks the countdown at 26 s is left alone afterwards: the video completes, the 60 s time-out
    // comes during the long wait below, and the show finishes as "autoClosed" with no "close",
    // since no user closed it. Each map is complete, so what it leaves out must not be heard.
    const std::vector<Row> rows{
        {"rewarded", "played to the end, rewarded, closed twice", QORAdType::rewardedVideo, false, after(31, 2, close),
         closedAfterReward},
        {"rewarded",
         "closed before the end, then the player completes late",
         QORAdType::rewardedVideo,
         false,
         then(after(2, 2, close), after(0, completes)),
         {{"close", 1}, {"finish closedByUser", 1}}},
        {"rewarded",
         "skipped twice, then closed",
         QORAdType::rewardedVideo,
         false,
         then(after(6, 2, skip), close),
         {{"close", 1}, {"finish skipped", 1}}},
        {"rewarded",
         "skipped, then the countdown ticks",
         QORAdType::rewardedVideo,
         false,
         then(after(6, skip), after(1, 3, countdown)),
         {{"close", 1}, {"finish skipped", 1}}},
        {"rewarded", "countdown ticks after the completion, then closed", QORAdType::rewardedVideo, false,
         then(after(31, 3, countdown), after(1, close)), closedAfterReward},
        {"rewarded",
         "countdown ticks before the completion",
         QORAdType::rewardedVideo,
         false,
         after(26, 3, countdown),
         {{"reward", 1}, {"finish autoClosed", 1}}},
        {"rewarded", "completion told twice, then closed", QORAdType::rewardedVideo, false,
         then(after(31, 2, completes), close), closedAfterReward},
        {"rewarded",
         "playback failure after the reward, then a close",
         QORAdType::rewardedVideo,
         false,
         then(after(31, 2, [&](const Held& held) { fails(rewarded(held)->playerView()); }), close),
         {{"reward", 1}, {"failPlayback", 1}, {"finish failed", 1}}},
        {"rewarded",
         "rewarded, then the show times out and a close",
         QORAdType::rewardedVideo,
         false,
         after(61, 2, close),
         {{"reward", 1}, {"finish autoClosed", 1}}},
        {"rewarded",
         "playback failure, reported twice, then a close",
         QORAdType::rewardedVideo,
         true,
         then(after(1, [&](const Held& held) { fails(rewarded(held)->playerView()); }), after(0, 2, close)),
         {{"failPlayback", 1}, {"finish failed", 1}}},
        {"rewarded",
         "dismissed by the host",
         QORAdType::rewardedVideo,
         false,
         after(2, [&](const Held&) { hostDismisses(); }),
         {{"finish dismissed", 1}}},
        {"interstitial",
         "closed",
         QORAdType::interstitial,
         false,
         after(2.5, 2, [](const Held& held) { interstitial(held)->onTapClose(); }),
         {{"close", 1}, {"finish closedByUser", 1}}},
        {"interstitial",
         "time-out, then a close",
         QORAdType::interstitial,
         false,
         after(11, 2, [](const Held& held) { interstitial(held)->onTapClose(); }),
         {{"finish autoClosed", 1}}},
        {"interstitial",
         "playback failure, reported twice",
         QORAdType::interstitial,
         true,
         after(1, 2,
               [&](const Held& held) {
                   // The script failed at 0.3 s, so the failure the host hears is that one. This
                   // function runs twice, making two more failures and two close taps, and none of
                   // the four may add a call.
                   fails(interstitial(held)->contentView().playerView());
                   // A close tap on a failed show must not be told as "close": the show already
                   // finished as "failed".
                   interstitial(held)->onTapClose();
               }),
         {{"failPlayback", 1}, {"finish failed", 1}}},
        {"interstitial",
         "dismissed by the host",
         QORAdType::interstitial,
         false,
         after(2, [&](const Held&) { hostDismisses(); }),
         {{"finish dismissed", 1}}},
        {"splash",
         "skipped",
         QORAdType::splash,
         false,
         after(2.5, 2, [](const Held& held) { splash(held)->onTapSkip(); }),
         {{"finish skipped", 1}}},
        {"splash",
         "show time-out, then a skip",
         QORAdType::splash,
         false,
         after(12, 2, [](const Held& held) { splash(held)->onTapSkip(); }),
         {{"finish timeout", 1}}},
        {"splash",
         "video failing twice (its picture stays up), then skipped",
         QORAdType::splash,
         true,
         then(after(1, [&](const Held& held) { fails(splash(held)->videoPlayerView()); }),
              after(0, 2, [](const Held& held) { splash(held)->onTapSkip(); })),
         {{"finish skipped", 1}}},
        {"splash",
         "dismissed by the host",
         QORAdType::splash,
         false,
         after(2, [&](const Held&) { hostDismisses(); }),
         {{"finish dismissed", 1}}},
        {"banner",
         "closed twice, then destroyed twice",
         QORAdType::banner,
         false,
         then(after(2, 2, [&](const Held&) { dynamic_cast<QORBannerAdView&>(*shown_).onTapClose(); }),
              after(0, 2, [&](const Held&) { dynamic_cast<QORBannerAdView&>(*shown_).destroy(); })),
         {{"close", 1}, {"detach", 1}, {"destroy", 1}}},
        {"banner",
         "destroyed by the host twice",
         QORAdType::banner,
         false,
         after(2, 2, [&](const Held&) { dynamic_cast<QORBannerAdView&>(*shown_).destroy(); }),
         {{"destroy", 1}}},
        {"banner",
         "released by the host",
         QORAdType::banner,
         false,
         after(2,
               [&](const Held&) {
                   // Off the screen first, then the host's own reference goes. The banner tells
                   // its detaching once; "destroy" is absent because destroy() is not called.
                   shown_->removeFromSuperview();
                   shown_.reset();
               }),
         {{"detach", 1}}},
        {"native",
         "closed twice",
         QORAdType::native,
         false,
         after(2, 2, [&](const Held&) { dynamic_cast<QORNativeAdView&>(*shown_).onTapClose(); }),
         {{"close", 1}}},
        {"native",
         "released by the host",
         QORAdType::native,
         false,
         after(2,
               [&](const Held&) {
                   // The same release as for the banner, but no terminal call is expected: a
                   // native view counts only the user's close.
                   shown_->removeFromSuperview();
                   shown_.reset();
               }),
         {}},
        {"full-screen video",
         "closed",
         QORAdType::fullScreenVideo,
         false,
         after(2.5, 2, [](const Held& held) { fullScreen(held)->onTapClose(); }),
         {{"close", 1}}},
        {"full-screen video",
         "played to the end, then closed",
         QORAdType::fullScreenVideo,
         false,
         after(31, 2, [](const Held& held) { fullScreen(held)->onTapClose(); }),
         {{"close", 1}}},
        {"full-screen video",
         "playback failure, reported twice",
         QORAdType::fullScreenVideo,
         true,
         after(1, [&](const Held& held) { fails(fullScreen(held)->playerView()); }),
         {{"failPlayback", 1}}},
        {"full-screen video",
         "dismissed by the host",
         QORAdType::fullScreenVideo,
         false,
         after(2, [&](const Held&) { hostDismisses(); }),
         {{"close", 1}}},
    };
    // Numbers the ads "end-0", "end-1" and so on, so each row shows an ad of its own.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.format) + ", " + row.ending);
        // A new delegate per row starts from empty counts. The test owns it until the end of the
        // loop body, so calls made during the wait below are still counted.
        auto host = std::make_shared<EndingsDelegate>();
        // The container is a temporary here and is let go when this statement ends. The wait that
        // follows therefore runs without the test holding it, unlike in the later tests, which
        // keep it in `held`.
        row.end(begin(row, "end-" + std::to_string(n++), host));
        // Whatever is still due (time-outs, countdowns, the player) has its chance to tell a second ending.
        tick(70, 0.5);
        // Compared after 70 s more, which is past the longest time-out of 60 s even for a row that
        // acted at 0 s. An extra key, an absent one or a count of 2 fails alike.
        EXPECT_EQ(host->heard, row.heard);
        // Counts different finish reasons, not how often each came; repeats are caught by the
        // comparison above. The limit is "at most one" because banner, native and full-screen
        // video have no finish call.
        int endings = 0;
        for (const auto& [call, times] : host->heard) endings += call.starts_with("finish ") ? 1 : 0;
        EXPECT_LE(endings, 1) << "one ending per show";
        clear();
    }
}

// After a show with video has ended, however it ended, nothing of it is reported and its host hears nothing more,
// although the host still holds its container: the rest of the video's time passes on the clock, its player's
// callbacks fire late (start, positions, quartiles, mute, pause, resume, completion, a failure) and the user taps
// every control. Its player is released at the end.
TEST_F(ShowEndingsTest, NothingOfAVideoShowIsReportedOrToldAfterItsEnd) {
    const Recording recording;
    // The expected maps are left out: this test asks only that a show has ended and that nothing
    // follows. The rows without an action wait for the end to come by itself: 61 s for the 60 s
    // time-out, 11 s for 10 s, 12 s for 11 s, and 1 s for the failure at 0.3 s.
    const std::vector<Row> cases{
        {"rewarded", "closed", QORAdType::rewardedVideo, false,
         after(2, [](const Held& held) { rewarded(held)->onTapClose(); })},
        {"rewarded", "skipped", QORAdType::rewardedVideo, false,
         after(6, [](const Held& held) { rewarded(held)->rewardPill().onTapClose(); })},
        {"rewarded", "show time-out", QORAdType::rewardedVideo, false, after(61)},
        {"rewarded", "playback failure", QORAdType::rewardedVideo, true, after(1)},
        {"rewarded", "dismissed by the host", QORAdType::rewardedVideo, false,
         after(2, [&](const Held&) { hostDismisses(); })},
        {"interstitial", "closed", QORAdType::interstitial, false,
         after(2.5, [](const Held& held) { interstitial(held)->onTapClose(); })},
        {"interstitial", "show time-out", QORAdType::interstitial, false, after(11)},
        {"interstitial", "dismissed by the host", QORAdType::interstitial, false,
         after(2, [&](const Held&) { hostDismisses(); })},
        {"splash", "skipped", QORAdType::splash, false,
         after(2.5, [](const Held& held) { splash(held)->onTapSkip(); })},
        {"splash", "show time-out", QORAdType::splash, false, after(12)},
        {"splash", "dismissed by the host", QORAdType::splash, false, after(2, [&](const Held&) { hostDismisses(); })},
        {"full-screen video", "closed", QORAdType::fullScreenVideo, false,
         after(2.5, [](const Held& held) { fullScreen(held)->onTapClose(); })},
        {"full-screen video", "skipped", QORAdType::fullScreenVideo, false,
         after(6, [](const Held& held) { fullScreen(held)->onTapSkip(); })},
        {"full-screen video", "dismissed by the host", QORAdType::fullScreenVideo, false,
         after(2, [&](const Held&) { hostDismisses(); })},
    };
    // The player of the show and every control its user could still reach.
    struct Surface {
        // Not an owner. It is good as long as the view is, which the closure in `taps` and the
        // held container keep alive.
        QORVideoPlayerView* player = nullptr;
        std::function<void()> taps;
    };
    // Must be called before the show is ended, so that the player and the controls are those the
    // user had on screen. Each closure captures its view by value and so shares ownership of it.
    const auto surface = [&](QORAdType type, const Held& held) -> Surface {
        switch (type) {
            case QORAdType::rewardedVideo: {
                auto view = rewarded(held);
                return {&view->playerView(), [view] {
                            // The taps that would click or mute come before the ones that would
                            // end the show, so each of them meets a show ended by the row and not
                            // by a tap in this list.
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
                            // The braces copy both callbacks before the first one runs, so a tap
                            // that replaces or clears them can't disturb the loop.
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
    // Calls the callbacks on the player view directly, in the order of a normal playback, since
    // the released player can't produce them. Empty ones are passed over: a show may fall silent
    // by clearing its callbacks or by ignoring them.
    const auto playerFiresLate = [](QORVideoPlayerView& player) {
        if (player.onReadyToPlay) player.onReadyToPlay();
        if (player.onPlayStarted) player.onPlayStarted();
        // Of 30 s, the quarters lie at 7.5, 15, 22.5 and 30 s. These positions reach each of them
        // in turn, so quartiles worked out from progress would be noticed if they were still
        // reported.
        for (const double seconds : {8.0, 15.0, 23.0, 30.0}) {
            if (player.onPlaybackProgress) player.onPlaybackProgress(seconds, 30);
        }
        // The quartiles again, this time as ready-made events, together with the mute and pause
        // kinds. They arrive by another callback than the positions and must be silenced there
        // too.
        for (const QORVideoEvent event :
             {QORVideoEvent::firstQuartile, QORVideoEvent::midpoint, QORVideoEvent::thirdQuartile, QORVideoEvent::mute,
              QORVideoEvent::unmute, QORVideoEvent::pause, QORVideoEvent::resume}) {
            if (player.onVASTTrackingEvent) player.onVASTTrackingEvent(event);
        }
        if (player.onPlayPaused) player.onPlayPaused();
        if (player.onPlayCompleted) player.onPlayCompleted();
        // A failure after a completion: two endings that contradict each other, and neither may
        // reach the host.
        if (player.onFailed) player.onFailed(secondFailure());
    };
    int n = 0;
    for (const Row& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        // Comes before begin(), so the record covers the show from its first report.
        recordAfresh();
        auto host = std::make_shared<EndingsDelegate>();
        // Held to the end of the loop body, as by a host that keeps the container. Silence after
        // the end can't then be due to the view having been destroyed.
        const Held held = begin(c, "after-" + std::to_string(n++), host);
        // surface() uses the container at once. A failed ASSERT leaves the test, and `recording`
        // still switches the tracker off.
        ASSERT_NE(held, nullptr);
        const Surface reach = surface(c.type, held);
        c.end(held);
        // Reports and calls the ending has queued belong to it, so they are let through before the
        // marks below are taken.
        MainLoop::shared().drain();
        // Adds up the counts of every terminal call instead of looking for a "finish", since a
        // full-screen show ends with "close" alone.
        int endings = 0;
        for (const auto& [call, times] : host->heard) endings += times;
        EXPECT_GE(endings, 1) << "the show ended";
        // The view outlives the show here, but the player inside it must not: it would go on
        // playing behind whatever the host shows next.
        EXPECT_EQ(reach.player->player(), nullptr) << "the player is released at the end";
        // Together with the next line this marks the border. The checks below look only at what
        // was added past these two sizes.
        const std::size_t reportedAtTheEnd = reported().size();
        const std::size_t toldAtTheEnd = host->told.size();

        // The earliest end is at 2 s, so 40 s more reach 42 s, past the 30.2 s at which the video
        // would have completed.
        tick(40, 0.5);
        // The player speaks before the user taps, so the callbacks meet the show as its ending
        // left it.
        playerFiresLate(*reach.player);
        reach.taps();
        MainLoop::shared().drain();
        // Gives anything the late callbacks or taps may have put on a timer the time to come out
        // before the check.
        tick(2, 0.5);
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // lines that were reported too late.
        EXPECT_EQ(since(reported(), reportedAtTheEnd), std::vector<std::string>{}) << "reported after the end";
        EXPECT_EQ(since(host->told, toldAtTheEnd), std::vector<std::string>{}) << "told after the end";
        // Asked again, because a late ready or start, or a tap, could have brought a new player
        // into being.
        EXPECT_EQ(reach.player->player(), nullptr);

        clear();
    }
}

// The user's close ends the video it stops: the close is reported (with the skip it counts as), not a pause.
TEST_F(ShowEndingsTest, AVideoClosedWhilePlayingReportsItsCloseNotAPause) {
    const Recording recording;
    // Each row ends its show between 0.2 s and 30.2 s, while the video is playing, which is when
    // stopping it could be mistaken for a pause.
    const std::vector<Row> cases{
        {"rewarded", "closed", QORAdType::rewardedVideo, false,
         after(2, [](const Held& held) { rewarded(held)->onTapClose(); })},
        {"rewarded", "skipped", QORAdType::rewardedVideo, false,
         after(6, [](const Held& held) { rewarded(held)->rewardPill().onTapClose(); })},
        {"interstitial", "closed", QORAdType::interstitial, false,
         after(2.5, [](const Held& held) { interstitial(held)->onTapClose(); })},
    };
    // Matches the event's whole name: the line either ends after it or goes on with a space. A
    // longer name that merely begins with "close" is therefore not taken for it.
    const auto has = [](const std::vector<std::string>& lines, const std::string& event) {
        return std::ranges::any_of(lines, [&](const std::string& line) {
            return line == "report event=" + event || line.starts_with("report event=" + event + " ");
        });
    };
    int n = 0;
    for (const Row& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        recordAfresh();
        auto host = std::make_shared<EndingsDelegate>();
        const Held held = begin(c, "pause-" + std::to_string(n++), host);
        ASSERT_NE(held, nullptr);
        c.end(held);
        MainLoop::shared().drain();
        // A pause reported with some delay would still fall into the record read next.
        tick(2, 0.5);
        // The whole record of this case, not a tail, because both the start of the video and its
        // close have to be found in it.
        const std::vector<std::string> lines = reported();
        // Without this the check for no pause would also pass for a video that never started.
        EXPECT_TRUE(has(lines, "videoStart")) << "the video played";
        EXPECT_TRUE(has(lines, "close")) << "the close is reported";
        // Ending the show stops a running player, and that stop must not be reported as the user's
        // pause.
        EXPECT_FALSE(has(lines, "videoPause")) << "no pause is reported for the close";

        clear();
    }
}

// What may still arrive for a show that has ended, however it ended: the results of a click it took before (the
// deep link's outcome, the action's own tracking event, the action's failure), and a rewarded show's skip, close
// and reward asked again through its coordinator. The click's results are billed as part of that click; the host
// hears nothing of the show any more, and no skip, close or reward of it is reported or granted.
TEST_F(ShowEndingsTest, AfterTheEndOnlyAClicksOwnResultsAreBilledAndTheHostHearsNothing) {
    const Recording recording;
    // The rewarded rows differ in what came before: at 2 s no reward is out yet, while at 61 s it
    // has been granted. Asking for it again must be refused in both states.
    const std::vector<Row> cases{
        {"rewarded", "closed", QORAdType::rewardedVideo, false,
         after(2, [](const Held& held) { rewarded(held)->onTapClose(); })},
        {"rewarded", "show time-out after its reward", QORAdType::rewardedVideo, false, after(61)},
        {"rewarded", "playback failure", QORAdType::rewardedVideo, true, after(1)},
        {"rewarded", "dismissed by the host", QORAdType::rewardedVideo, false,
         after(2, [&](const Held&) { hostDismisses(); })},
        {"interstitial", "closed", QORAdType::interstitial, false,
         after(2.5, [](const Held& held) { interstitial(held)->onTapClose(); })},
        {"splash", "skipped", QORAdType::splash, false,
         after(2.5, [](const Held& held) { splash(held)->onTapSkip(); })},
        {"full-screen video", "closed", QORAdType::fullScreenVideo, false,
         after(2.5, [](const Held& held) { fullScreen(held)->onTapClose(); })},
    };
    // The late results, as the click chain hands them to the show's event sink; false when nothing is bound.
    const auto clickResults = [](auto& coordinator) {
        // False for a view without a coordinator or a coordinator without a model. Both are
        // needed, since the calls below pass the model the coordinator is bound to.
        if (!coordinator || !coordinator->model()) return false;
        const QORAdDisplayModel& display = coordinator->model()->displayModel;
        // A real click has one outcome; here success and failure are both sent, so that each kind
        // of report is seen once. With the open event between them, four calls are made and three
        // reports are expected.
        coordinator->onDeeplinkResult(display, true);
        (void)coordinator->onActionTrackingEvent(display, QORTrackingEvent::open);
        coordinator->onDeeplinkResult(display, false);
        // The one call of the four that should leave no trace: no report line, and no "failAction"
        // told to the host.
        coordinator->onActionFailed(display, secondFailure());
        return true;
    };
    // Runs against the ended show and passes on whether anything was bound. Only the rewarded
    // format has further requests to refuse.
    const auto fireLate = [&](QORAdType type, const Held& held) {
        switch (type) {
            case QORAdType::rewardedVideo: {
                const auto coordinator = rewarded(held)->reportCoordinator();
                if (!clickResults(coordinator)) return false;
                // False means refused. The close is asked with both values of its flag, and the
                // reward last, so none of the earlier requests may have opened the way to it.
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
    for (const Row& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.ending);
        recordAfresh();
        auto host = std::make_shared<EndingsDelegate>();
        const Held held = begin(c, "late-" + std::to_string(n++), host);
        ASSERT_NE(held, nullptr);
        c.end(held);
        MainLoop::shared().drain();
        // Taken after the drain and before the late results, so the ending's own reports are left
        // out of the bill.
        const std::size_t reportedAtTheEnd = reported().size();
        const std::size_t toldAtTheEnd = host->told.size();

        const bool bound = fireLate(c.type, held);
        MainLoop::shared().drain();
        tick(2, 0.5);
        EXPECT_EQ(since(host->told, toldAtTheEnd), std::vector<std::string>{}) << "told after the end";
        const std::vector<std::string> billed = since(reported(), reportedAtTheEnd);
        std::vector<std::string> events;
        // The prefix "report event=" has 13 characters, so the search begins at the event's name
        // and not at the space inside the prefix. "report event=open x" becomes "report
        // event=open"; a line with no further space is kept whole.
        for (const std::string& line : billed) events.push_back(line.substr(0, line.find(' ', 13)));
        // In this block the name means the expected lines, in the order the calls were made, and
        // no longer the function above.
        const std::vector<std::string> clickResults{"report event=deeplinkSuccess", "report event=open",
                                                    "report event=deeplinkFail"};
        // Tells an unbound show apart from one that was bound but billed nothing; both would leave
        // the list below empty.
        EXPECT_TRUE(bound) << "the ended show is still bound to its coordinator";
        // Compares content and order exactly, so a skip, close or reward line among the late
        // reports fails here as well.
        EXPECT_EQ(events, clickResults) << "the click's results alone are billed after the end";

        // The presentation is taken down while `held` still owns the container, as in the tests
        // above.
        clear();
    }
}

}  // namespace
}  // namespace qor
