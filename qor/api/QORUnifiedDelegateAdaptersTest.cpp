// The unified adapters: every format call of every adapter against what the host's unified delegate hears.
#include "qor/api/QORUnifiedDelegateAdapters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qor/api/QORAdLifecyclePolicy.h"
#include "qor/base/EnumNames.h"
#include "qor/formats/native/QORPosterNativeDelegateAdapter.h"
#include "testing/LoadedAdFixtures.h"

namespace qor {
namespace {

using Lines = std::vector<std::string>;
using platform::ui::Point;
namespace fixtures = testkit::LoadedAdFixtures;

// Writes each unified call as one line: "<bid> <event>[ <reason>|<x>,<y>|<reward>]" or "fail <type> <code>".
class AdapterRecordingDelegate final : public QORAdUnifiedDelegate {
public:
    // The line ends with the debug description, as in "fail splash invalidResponseFormat broken".
    // It has no bid id because this callback receives a type and an error but no ad.
    void adDidFail(QORAdType adType, const QORError& error) override {
        lines.push_back("fail " + std::string(toString(adType)) + " " + std::string(toString(error.code)) + " " +
                        error.debugDescription);
    }
    // The id is taken from the ad the adapter hands over, so the expected lines also check which
    // ad an event names.
    void adDidReceive(const QORLoadedAd& ad, const QORAdEvent& event) override {
        std::string line = ad.bidId() + " " + std::string(toString(event.kind));
        // Events without a reason add nothing, which keeps lines such as "<bid> shown" free of
        // trailing blanks for the exact comparison.
        if (!event.reason.empty()) line += " " + event.reason;
        if (event.kind == QORAdEvent::Kind::clicked) {
            // Coordinates are cut to whole numbers, so the cases use integer points. A missing
            // point is written as "nowhere", which keeps it distinct from a real point at 0,0.
            line += event.point ? " " + std::to_string(int(event.point->x)) + "," + std::to_string(int(event.point->y))
                                : " nowhere";
        }
        // A reward of 20 coins reads "coinsx20". The reward's id and metadata are not written, so
        // these tests do not check them.
        if (event.reward) line += " " + event.reward->rewardName + "x" + std::to_string(event.reward->rewardAmount);
        lines.push_back(line);
    }
    Lines lines;
};

// Builds a loaded ad of the given type from a bid with both an image and a video address, so one
// helper serves the image and the video formats. The result is dereferenced unchecked, so the
// fixture must accept the type. Tests read the id back from the ad instead of repeating the string
// built here.
QORLoadedAd adapterTestAd(QORAdType type) {
    return *fixtures::loadedAd(type, fixtures::adBid("a-" + std::string(toString(type)),
                                                     "https://img.example.com/1.png", "https://v.example.com/1.mp4"));
}

// Shared by the failure cases. "broken" is the debug description, so finding it in a line shows
// that the error itself came through and not just its code.
const QORError kAdapterError(QORErrorCode::invalidResponseFormat, {}, std::nullopt, std::string("broken"));

// One scenario: `call` drives an adapter against the host it is given, and `expected` is the full
// list of lines the host must then hold.
struct AdapterCase {
    std::string name;
    std::function<void(const std::shared_ptr<AdapterRecordingDelegate>&)> call;
    // An empty list is a real expectation: the host must hear nothing.
    Lines expected;
};

// Runs the scenarios independently. EXPECT_EQ does not end the loop, so one failing case still
// lets the rest run, and the trace names the case that failed.
void runAdapterCases(const std::vector<AdapterCase>& cases) {
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case keeps lines from leaking into the next one. This local
        // pointer also keeps the host alive during the call, since the adapter holds it only
        // weakly.
        auto host = std::make_shared<AdapterRecordingDelegate>();
        c.call(host);
        // Compares the whole list, so a missing, extra or reordered call fails the case.
        EXPECT_EQ(host->lines, c.expected);
    }
}

// Takes the splash callbacks one at a time, each on an adapter that has told nothing yet. That is
// why exposure gives two lines, and why a skipped finish gives the skip and then the finish.
TEST(QORUnifiedDelegateAdapters, SplashCallsBecomeUnifiedEventsAndASkipReasonedFinishAlsoTellsTheSkip) {
    const QORLoadedAd ad = adapterTestAd(QORAdType::splash);
    // A reference into `ad`, so the ad must stay alive until the cases have run.
    const auto& model = std::get<QORLoadedAd::Splash>(ad.value()).model;
    // Wraps a body into a scenario that builds its own adapter, so the milestone rank starts at 0
    // in each case. The body is captured by value because it outlives this call; the ad is
    // captured by reference and belongs to the test.
    auto with = [&](auto body) {
        return [&ad, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedSplashDelegateAdapter adapter(ad, host);
            body(adapter);
        };
    };
    const std::string id = ad.bidId();
    runAdapterCases({
        {"expose", with([&](auto& a) { a.splashAdDidExpose(model); }), {id + " shown", id + " exposed"}},
        {"click with point",
         with([&](auto& a) {
             // The point must arrive unchanged, so 3 and 4 come out as "3,4".
             a.splashAdDidClick(model, Point{3, 4});
         }),
         {id + " clicked 3,4"}},
        {"click without point",
         with([&](auto& a) { a.splashAdDidClick(model, std::nullopt); }),
         {id + " clicked nowhere"}},
        {"skip", with([&](auto& a) { a.splashAdDidSkip(model); }), {id + " skipped"}},
        {"finish skipped",
         with([&](auto& a) { a.splashAdDidFinish(model, QORSplashFinishReason::skipped); }),
         {id + " skipped", id + " finished skipped"}},
        {"finish timeout",
         with([&](auto& a) { a.splashAdDidFinish(model, QORSplashFinishReason::timeout); }),
         {id + " finished timeout"}},
        {"finish autoClosed",
         with([&](auto& a) { a.splashAdDidFinish(model, QORSplashFinishReason::autoClosed); }),
         {id + " finished autoClosed"}},
        {"finish dismissed",
         with([&](auto& a) { a.splashAdDidFinish(model, QORSplashFinishReason::dismissed); }),
         {id + " finished dismissed"}},
        {"finish failed",
         with([&](auto& a) { a.splashAdDidFinish(model, QORSplashFinishReason::failed); }),
         {id + " finished failed"}},
        {"action failure",
         with([&](auto& a) { a.splashAdDidFailAction(model, kAdapterError); }),
         {"fail splash invalidResponseFormat broken"}},
    });
}

// Each banner callback gives one line except exposure, which adds the shown that a fresh adapter
// has not told yet. The two failure callbacks expect the same line, since both report the banner
// type with the given error.
TEST(QORUnifiedDelegateAdapters, BannerCallsMapOneToOne) {
    const QORLoadedAd ad = adapterTestAd(QORAdType::banner);
    const auto& model = std::get<QORLoadedAd::Banner>(ad.value()).model;
    auto with = [&](auto body) {
        return [&ad, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedBannerDelegateAdapter adapter(ad, host);
            body(adapter);
        };
    };
    const std::string id = ad.bidId();
    runAdapterCases({
        {"show", with([&](auto& a) { a.bannerAdDidShow(model); }), {id + " shown"}},
        {"attach", with([&](auto& a) { a.bannerAdDidAttach(model); }), {id + " attached"}},
        {"expose", with([&](auto& a) { a.bannerAdDidExpose(model); }), {id + " shown", id + " exposed"}},
        {"click",
         with([&](auto& a) {
             a.bannerAdDidClick(model, Point{1, 2});
         }),
         {id + " clicked 1,2"}},
        {"close", with([&](auto& a) { a.bannerAdDidClose(model); }), {id + " closed"}},
        {"refresh", with([&](auto& a) { a.bannerAdDidRefresh(model); }), {id + " refreshed"}},
        {"detach", with([&](auto& a) { a.bannerAdDidDetach(model); }), {id + " detached"}},
        {"destroy", with([&](auto& a) { a.bannerAdDidDestroy(model); }), {id + " destroyed"}},
        {"action failure",
         with([&](auto& a) { a.bannerAdDidFailAction(model, kAdapterError); }),
         {"fail banner invalidResponseFormat broken"}},
        {"refresh failure",
         with([&](auto& a) { a.bannerAdDidFailRefresh(model, kAdapterError); }),
         {"fail banner invalidResponseFormat broken"}},
    });
}

// Covers the two adapters whose exposure does not reach the host. For the card this is checked by
// an empty list; the poster adapter has no exposure callback to drive.
TEST(QORUnifiedDelegateAdapters, PosterAndCardAdaptersRenderClickCloseAndFailButTellNoExposure) {
    const QORLoadedAd poster = adapterTestAd(QORAdType::poster);
    const QORLoadedAd native = adapterTestAd(QORAdType::native);
    const QORLoadedAd video = adapterTestAd(QORAdType::video);
    // The card cases reuse this poster model. That works because the adapters ignore the model:
    // the expected lines carry the native ad's id, not the poster's.
    const QORAdDisplayModel& model = std::get<QORLoadedAd::Poster>(poster.value()).model;
    auto posterWith = [&](auto body) {
        return [&poster, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedPosterDelegateAdapter adapter(poster, host);
            body(adapter);
        };
    };
    // Takes the ad and the failure type as well, so the same card adapter can be tried as a native
    // and as a video card. The two failure cases differ in nothing but that type.
    auto cardWith = [&](const QORLoadedAd& ad, QORAdType failure, auto body) {
        return [&ad, failure, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedCardDelegateAdapter adapter(ad, host, failure);
            body(adapter);
        };
    };
    const std::string p = poster.bidId();
    const std::string n = native.bidId();
    runAdapterCases({
        {"poster render", posterWith([&](auto& a) { a.posterAdDidRender(model); }), {p + " renderSucceeded"}},
        {"poster click",
         posterWith([&](auto& a) {
             a.posterAdDidClick(model, Point{5, 6});
         }),
         {p + " clicked 5,6"}},
        {"poster close", posterWith([&](auto& a) { a.posterAdDidClose(model); }), {p + " closed"}},
        {"poster failure",
         posterWith([&](auto& a) { a.posterAd(model, kAdapterError); }),
         {"fail poster invalidResponseFormat broken"}},
        {"card render",
         cardWith(native, QORAdType::native, [&](auto& a) { a.nativeAdViewDidRender(model); }),
         {n + " renderSucceeded"}},
        {"card expose", cardWith(native, QORAdType::native, [&](auto& a) { a.nativeAdViewDidExpose(model); }), {}},
        {"card click",
         cardWith(native, QORAdType::native, [&](auto& a) { a.nativeAdViewDidClick(model, std::nullopt); }),
         {n + " clicked nowhere"}},
        {"card close",
         cardWith(native, QORAdType::native, [&](auto& a) { a.nativeAdViewDidClose(model); }),
         {n + " closed"}},
        {"native card failure",
         cardWith(native, QORAdType::native, [&](auto& a) { a.nativeAdView(model, kAdapterError); }),
         {"fail native invalidResponseFormat broken"}},
        {"video card failure",
         cardWith(video, QORAdType::video, [&](auto& a) { a.nativeAdView(model, kAdapterError); }),
         {"fail video invalidResponseFormat broken"}},
    });
}

// Render is the callback that yields two lines here, shown and then exposed, on a fresh adapter.
// The two failure callbacks end in the same line.
TEST(QORUnifiedDelegateAdapters, FullScreenVideoRenderIsTheExposure) {
    const QORLoadedAd ad = adapterTestAd(QORAdType::fullScreenVideo);
    // This format's callbacks take the video ad data, not a display model, so the data is what
    // gets picked out of the loaded ad.
    const auto& data = std::get<QORLoadedAd::FullScreenVideo>(ad.value()).data;
    auto with = [&](auto body) {
        return [&ad, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedFullScreenVideoDelegateAdapter adapter(ad, host);
            body(adapter);
        };
    };
    const std::string id = ad.bidId();
    runAdapterCases({
        {"cache", with([&](auto& a) { a.videoAdViewDidCache(data); }), {id + " videoCached"}},
        {"render", with([&](auto& a) { a.videoAdViewDidRender(data); }), {id + " shown", id + " exposed"}},
        {"click",
         with([&](auto& a) {
             a.videoAdViewDidClick(data, Point{7, 8});
         }),
         {id + " clicked 7,8"}},
        {"close", with([&](auto& a) { a.videoAdViewDidClose(data); }), {id + " closed"}},
        {"start", with([&](auto& a) { a.videoAdViewDidStart(data); }), {id + " videoStarted"}},
        {"complete", with([&](auto& a) { a.videoAdViewDidComplete(data); }), {id + " videoCompleted"}},
        {"skip", with([&](auto& a) { a.videoAdViewDidSkip(data); }), {id + " videoSkipped"}},
        {"playback failure",
         with([&](auto& a) { a.videoAdViewDidFailPlayback(data, kAdapterError); }),
         {"fail fullScreenVideo invalidResponseFormat broken"}},
        {"action failure",
         with([&](auto& a) { a.videoAdViewDidFailAction(data, kAdapterError); }),
         {"fail fullScreenVideo invalidResponseFormat broken"}},
    });
}

// Runs the single callbacks first and then a finish for each reason in the enum. None of those
// finishes may bring a skip with it.
TEST(QORUnifiedDelegateAdapters, InterstitialFinishNeverAddsASkip) {
    const QORLoadedAd ad = adapterTestAd(QORAdType::interstitial);
    const auto& model = std::get<QORLoadedAd::Interstitial>(ad.value()).model;
    auto with = [&](auto body) {
        return [&ad, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedInterstitialDelegateAdapter adapter(ad, host);
            body(adapter);
        };
    };
    const std::string id = ad.bidId();
    std::vector<AdapterCase> cases = {
        {"show", with([&](auto& a) { a.interstitialAdDidShow(model); }), {id + " shown"}},
        {"expose", with([&](auto& a) { a.interstitialAdDidExpose(model); }), {id + " shown", id + " exposed"}},
        {"click",
         with([&](auto& a) {
             // A zero coordinate is still a point: this must read "0,9" and not "nowhere".
             a.interstitialAdDidClick(model, Point{0, 9});
         }),
         {id + " clicked 0,9"}},
        {"close", with([&](auto& a) { a.interstitialAdDidClose(model); }), {id + " closed"}},
        {"video start", with([&](auto& a) { a.interstitialAdDidVideoStart(model); }), {id + " videoStarted"}},
        {"video end", with([&](auto& a) { a.interstitialAdDidVideoComplete(model); }), {id + " videoCompleted"}},
        {"video skip", with([&](auto& a) { a.interstitialAdDidVideoSkip(model); }), {id + " videoSkipped"}},
        {"action failure",
         with([&](auto& a) { a.interstitialAdDidFailAction(model, kAdapterError); }),
         {"fail interstitial invalidResponseFormat broken"}},
        {"playback failure",
         with([&](auto& a) { a.interstitialAdDidFailPlayback(model, kAdapterError); }),
         {"fail interstitial invalidResponseFormat broken"}},
    };
    // Walking the enum means a newly added reason is covered without touching this test, provided
    // allCases lists it.
    for (const auto reason : allCases<QORInterstitialFinishReason>()) {
        const std::string text(toString(reason));
        // The reason is captured by value because the loop variable is gone by the time
        // runAdapterCases calls the body. The model outlives the loop and can stay a reference.
        cases.push_back({"finish " + text,
                         with([&model, reason](auto& a) { a.interstitialAdDidFinish(model, reason); }),
                         {id + " finished " + text}});
    }
    runAdapterCases(cases);
}

// Here the plain skip callback expects "skipped", where the interstitial's and the full-screen
// video's expect "videoSkipped". Finishes are built from the enum, with an extra line for the
// skipped reason.
TEST(QORUnifiedDelegateAdapters, RewardedSkipIsTheAdsSkipAndASkipReasonedFinishTellsItFirst) {
    const QORLoadedAd ad = adapterTestAd(QORAdType::rewardedVideo);
    const auto& model = std::get<QORLoadedAd::RewardedVideo>(ad.value()).model;
    auto with = [&](auto body) {
        return [&ad, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedRewardedDelegateAdapter adapter(ad, host);
            body(adapter);
        };
    };
    const std::string id = ad.bidId();
    // The name and the amount show up in the recorded line, as "coinsx20"; the other two fields
    // just complete the value.
    const QORRewardedInfo reward{
        .rewardId = "r1", .rewardName = "coins", .rewardAmount = 20, .rewardMetadata = std::nullopt};
    std::vector<AdapterCase> cases = {
        {"cache", with([&](auto& a) { a.rewardedVideoDidCache(model); }), {id + " videoCached"}},
        {"show", with([&](auto& a) { a.rewardedVideoDidShow(model); }), {id + " shown"}},
        {"expose", with([&](auto& a) { a.rewardedVideoDidExpose(model); }), {id + " shown", id + " exposed"}},
        {"click",
         with([&](auto& a) {
             a.rewardedVideoDidClick(model, Point{2, 2});
         }),
         {id + " clicked 2,2"}},
        {"start", with([&](auto& a) { a.rewardedVideoDidStart(model); }), {id + " videoStarted"}},
        {"complete", with([&](auto& a) { a.rewardedVideoDidComplete(model); }), {id + " videoCompleted"}},
        {"skip", with([&](auto& a) { a.rewardedVideoDidSkip(model); }), {id + " skipped"}},
        {"reward",
         with([&](auto& a) { a.rewardedVideoDidEarnReward(model, reward); }),
         {id + " rewardEarned coinsx20"}},
        {"close", with([&](auto& a) { a.rewardedVideoDidClose(model); }), {id + " closed"}},
        {"action failure",
         with([&](auto& a) { a.rewardedVideoDidFailAction(model, kAdapterError); }),
         {"fail rewardedVideo invalidResponseFormat broken"}},
        {"playback failure",
         with([&](auto& a) { a.rewardedVideoDidFailPlayback(model, kAdapterError); }),
         {"fail rewardedVideo invalidResponseFormat broken"}},
    };
    for (const auto reason : allCases<QORRewardedVideoFinishReason>()) {
        const std::string text(toString(reason));
        Lines expected;
        // The one reason with two lines, in this order: the skip (rank 3), then the finish (rank
        // 4). The reverse order could not occur, as a skip after the finish is dropped.
        if (reason == QORRewardedVideoFinishReason::skipped) expected.push_back(id + " skipped");
        expected.push_back(id + " finished " + text);
        // The expected lines are copied into the case, so each pass of the loop can start with an
        // empty list.
        cases.push_back(
            {"finish " + text, with([&model, reason](auto& a) { a.rewardedVideoDidFinish(model, reason); }), expected});
    }
    runAdapterCases(cases);
}

// One adapter serves one presentation: whichever paths tell them, shown, exposed, skipped and finished reach the
// host at most once each and in that order; an exposure the host hears before any show tells the show first.
TEST(QORUnifiedDelegateAdapters, MilestonesReachTheHostOncePerPresentationInOrder) {
    // The ads are locals of the test because the models below point into them and the wrappers
    // capture them by reference.
    const QORLoadedAd splash = adapterTestAd(QORAdType::splash);
    const QORLoadedAd banner = adapterTestAd(QORAdType::banner);
    const QORLoadedAd rewarded = adapterTestAd(QORAdType::rewardedVideo);
    const QORLoadedAd fullScreen = adapterTestAd(QORAdType::fullScreenVideo);
    const QORLoadedAd interstitial = adapterTestAd(QORAdType::interstitial);
    const auto& splashModel = std::get<QORLoadedAd::Splash>(splash.value()).model;
    const auto& bannerModel = std::get<QORLoadedAd::Banner>(banner.value()).model;
    const auto& rewardedModel = std::get<QORLoadedAd::RewardedVideo>(rewarded.value()).model;
    const auto& videoData = std::get<QORLoadedAd::FullScreenVideo>(fullScreen.value()).data;
    const auto& interstitialModel = std::get<QORLoadedAd::Interstitial>(interstitial.value()).model;
    using SplashReason = QORSplashFinishReason;
    using RewardedReason = QORRewardedVideoFinishReason;
    const std::string s = splash.bidId();
    const std::string b = banner.bidId();
    const std::string r = rewarded.bidId();
    const std::string v = fullScreen.bidId();
    const std::string i = interstitial.bidId();
    // Unlike in the tests above, each body makes several calls on its one adapter, so the
    // milestone rank carries over from call to call. One wrapper per format is needed because each
    // builds a different adapter class.
    auto splashWith = [&](auto body) {
        return [&splash, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedSplashDelegateAdapter adapter(splash, host);
            body(adapter);
        };
    };
    auto bannerWith = [&](auto body) {
        return [&banner, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedBannerDelegateAdapter adapter(banner, host);
            body(adapter);
        };
    };
    auto rewardedWith = [&](auto body) {
        return [&rewarded, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedRewardedDelegateAdapter adapter(rewarded, host);
            body(adapter);
        };
    };
    auto videoWith = [&](auto body) {
        return [&fullScreen, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedFullScreenVideoDelegateAdapter adapter(fullScreen, host);
            body(adapter);
        };
    };
    auto interstitialWith = [&](auto body) {
        return [&interstitial, body](const std::shared_ptr<AdapterRecordingDelegate>& host) {
            QORUnifiedInterstitialDelegateAdapter adapter(interstitial, host);
            body(adapter);
        };
    };
    runAdapterCases({
        {"splash skip, then its skip-reasoned finish",
         splashWith([&](auto& a) {
             // Ranks 1, 2 and 3 pass in turn. The skipped finish then tries the skip again, which
             // is dropped at 3, and tells the finish at 4, so five attempts give four lines.
             a.presentationShown();
             a.splashAdDidExpose(splashModel);
             a.splashAdDidSkip(splashModel);
             a.splashAdDidFinish(splashModel, SplashReason::skipped);
         }),
         {s + " shown", s + " exposed", s + " skipped", s + " finished skipped"}},
        {"splash exposed twice and finished twice",
         splashWith([&](auto& a) {
             // After shown and exposed, the second exposure is dropped at rank 2. The autoClosed
             // finish raises the rank to 4, and with that both the dismissed finish and the late
             // shown are dropped.
             a.presentationShown();
             a.splashAdDidExpose(splashModel);
             a.splashAdDidExpose(splashModel);
             a.splashAdDidFinish(splashModel, SplashReason::autoClosed);
             a.splashAdDidFinish(splashModel, SplashReason::dismissed);
             a.presentationShown();
         }),
         {s + " shown", s + " exposed", s + " finished autoClosed"}},
        {"splash: nothing of the milestones after the finish",
         splashWith([&](auto& a) {
             // The finish jumps from rank 1 to 4 without adding an exposure. The exposure and the
             // skip that follow are dropped as too late, but the click has no rank and still gets
             // through.
             a.presentationShown();
             a.splashAdDidFinish(splashModel, SplashReason::timeout);
             a.splashAdDidExpose(splashModel);
             a.splashAdDidSkip(splashModel);
             a.splashAdDidClick(splashModel, std::nullopt);
         }),
         {s + " shown", s + " finished timeout", s + " clicked nowhere"}},
        {"banner tells its show and the show path tells it again",
         bannerWith([&](auto& a) {
             // The banner's own shown comes first, so the show path's is the repeat. Exposure then
             // finds rank 1 and adds no second shown. After the refresh, the new show and exposure
             // are dropped, though the refresh itself is told.
             a.bannerAdDidShow(bannerModel);
             a.bannerAdDidAttach(bannerModel);
             a.presentationShown();
             a.bannerAdDidExpose(bannerModel);
             a.bannerAdDidRefresh(bannerModel);
             a.bannerAdDidShow(bannerModel);
             a.bannerAdDidExpose(bannerModel);
         }),
         {b + " shown", b + " attached", b + " exposed", b + " refreshed"}},
        {"rewarded close: the close's finish and the presentation's finish",
         rewardedWith([&](auto& a) {
             // The close has no rank, so it is told between exposed and finished. Two identical
             // finishes follow, and one line is expected.
             a.rewardedVideoDidShow(rewardedModel);
             a.rewardedVideoDidExpose(rewardedModel);
             a.rewardedVideoDidClose(rewardedModel);
             a.rewardedVideoDidFinish(rewardedModel, RewardedReason::closedByUser);
             a.rewardedVideoDidFinish(rewardedModel, RewardedReason::closedByUser);
         }),
         {r + " shown", r + " exposed", r + " closed", r + " finished closedByUser"}},
        {"rewarded skip: the presentation's skipped finish after the close's",
         rewardedWith([&](auto& a) {
             // The skip is told without an exposure before it. The close's finish with
             // closedByUser arrives first and wins; the skipped finish after it adds nothing,
             // since its skip (3) and its finish (4) are both at or below the rank told.
             a.rewardedVideoDidShow(rewardedModel);
             a.rewardedVideoDidSkip(rewardedModel);
             a.rewardedVideoDidClose(rewardedModel);
             a.rewardedVideoDidFinish(rewardedModel, RewardedReason::closedByUser);
             a.rewardedVideoDidFinish(rewardedModel, RewardedReason::skipped);
         }),
         {r + " shown", r + " skipped", r + " closed", r + " finished closedByUser"}},
        {"full-screen video rendered while the show runs",
         videoWith([&](auto& a) {
             // Render comes before the show path reports. It tells shown and exposed at once, so
             // the later presentationShown and the second render are dropped, while the video
             // start passes.
             a.videoAdViewDidRender(videoData);
             a.presentationShown();
             a.videoAdViewDidRender(videoData);
             a.videoAdViewDidStart(videoData);
         }),
         {v + " shown", v + " exposed", v + " videoStarted"}},
        {"interstitial shown and exposed twice",
         interstitialWith([&](auto& a) {
             // Ranks 1 and 2 are told once and then dropped on the second round. Of the two
             // finishes the first one's reason, closedByUser, is the one the host hears.
             a.interstitialAdDidShow(interstitialModel);
             a.interstitialAdDidExpose(interstitialModel);
             a.interstitialAdDidShow(interstitialModel);
             a.interstitialAdDidExpose(interstitialModel);
             a.interstitialAdDidFinish(interstitialModel, QORInterstitialFinishReason::closedByUser);
             a.interstitialAdDidFinish(interstitialModel, QORInterstitialFinishReason::dismissed);
         }),
         {i + " shown", i + " exposed", i + " finished closedByUser"}},
    });
}

// Checks two rules of the shared base: the ad named in an event is the adapter's own, and an
// adapter may outlive its host.
TEST(QORUnifiedDelegateAdapters, EventsNameTheAdaptersOwnAdAndAReleasedHostHearsNothing) {
    const QORLoadedAd ad = adapterTestAd(QORAdType::splash);
    const QORLoadedAd other = adapterTestAd(QORAdType::banner);
    auto host = std::make_shared<AdapterRecordingDelegate>();
    QORUnifiedBannerDelegateAdapter adapter(other, host);
    // The model argument is another ad's: the event still names the adapter's copy.
    auto foreign = std::get<QORLoadedAd::Banner>(other.value()).model;
    // `foreign` is a copy, so the changed id does not touch the ad the adapter was built from.
    foreign.bannerData.bidId = "someone-else";
    adapter.bannerAdDidClick(foreign, std::nullopt);
    // The line carries the adapter's id and not "someone-else". Comparing the full list also shows
    // that there was just one call.
    EXPECT_EQ(host->lines, (Lines{other.bidId() + " clicked nowhere"}));

    // Built while the host is still alive, so what follows tests a host that goes away later, not
    // one that was null from the start.
    QORUnifiedSplashDelegateAdapter splash(ad, host);
    // Drops the last strong reference. If an adapter held the host strongly, the next check would
    // find it still there.
    host.reset();
    EXPECT_EQ(splash.delegate(), nullptr);
    // Nothing to observe but that no call reaches freed memory (the sanitizer watches).
    splash.splashAdDidFinish(std::get<QORLoadedAd::Splash>(ad.value()).model, QORSplashFinishReason::skipped);
    // Failures look the host up in fail and not in emit, so this path needs its own call after the
    // release.
    splash.splashAdDidFailAction(std::get<QORLoadedAd::Splash>(ad.value()).model, kAdapterError);
}

// The adapter the poster show puts between the generic bridge and the host's poster delegate.
class AdapterRecordingPosterDelegate final : public QORPosterAdDelegate {
public:
    void posterAdDidRender(const QORAdDisplayModel& m) override { lines.push_back("render " + m.bidId); }
    // Writes the x coordinate alone, so a click at 4,0 reads "click <bid> 4"; y is not checked
    // through this recorder.
    void posterAdDidClick(const QORAdDisplayModel& m, std::optional<Point> point) override {
        lines.push_back("click " + m.bidId + (point ? " " + std::to_string(int(point->x)) : " nowhere"));
    }
    void posterAdDidClose(const QORAdDisplayModel& m) override { lines.push_back("close " + m.bidId); }
    // The id comes from the model passed in, which shows here that the model was forwarded. The
    // unified recorder reads it from the ad instead.
    void posterAd(const QORAdDisplayModel& m, const QORError& error) override {
        lines.push_back("fail " + m.bidId + " " + error.debugDescription);
    }
    Lines lines;
};

// Makes six calls and expects five lines, as the exposure must leave no trace. Unlike the unified
// adapters, this one passes the model on, so each line carries the model's id.
TEST(QORUnifiedDelegateAdapters, PosterNativeAdapterPassesEverythingButExposureWithTheSameModel) {
    // Must be a copy: the loaded ad is a temporary that is gone after this statement, and a
    // reference to its model would dangle.
    const QORAdDisplayModel model = std::get<QORLoadedAd::Poster>(adapterTestAd(QORAdType::poster).value()).model;
    auto poster = std::make_shared<AdapterRecordingPosterDelegate>();
    QORPosterNativeDelegateAdapter adapter(poster);
    adapter.nativeAdViewDidRender(model);
    // No line in the expected list matches this call. It sits between the render and the first
    // click, so a forwarded exposure would break the comparison.
    adapter.nativeAdViewDidExpose(model);
    adapter.nativeAdViewDidClick(model, Point{4, 0});
    // The second click has no point and must stay without one, not turn into a click at zero.
    adapter.nativeAdViewDidClick(model, std::nullopt);
    adapter.nativeAdViewDidClose(model);
    adapter.nativeAdView(model, kAdapterError);
    const std::string id = model.bidId;
    EXPECT_EQ(poster->lines, (Lines{"render " + id, "click " + id + " 4", "click " + id + " nowhere", "close " + id,
                                    "fail " + id + " broken"}));
}

// Pins down the lifecycle answers: the three defaults when the test is compiled, the two questions
// per format when it runs.
TEST(QORAdLifecyclePolicy, FixedAnswersPerFormat) {
    // Turning one of these three defaults to false breaks the build of this test instead of
    // failing at run time.
    static_assert(QORAdLifecyclePolicy::defaultShouldStartExposureAfterPresentation);
    static_assert(QORAdLifecyclePolicy::defaultShouldStopExposureOnDetach);
    static_assert(QORAdLifecyclePolicy::defaultShouldReleaseResourcesOnDestroy);
    // Goes through the ad types that allCases lists, with the type in the trace. A new type is
    // expected to answer no to both questions until it is added to the conditions below.
    for (const QORAdType type : allCases<QORAdType>()) {
        SCOPED_TRACE(std::string(toString(type)));
        // Banner and poster are the two types expected to attach and detach; the types shown
        // directly must answer no.
        EXPECT_EQ(QORAdLifecyclePolicy::supportsAttachDetach(type),
                  type == QORAdType::banner || type == QORAdType::poster);
        // The four formats here do not overlap with the pair above. Native and video are in
        // neither group, so both questions must be answered no for them.
        EXPECT_EQ(QORAdLifecyclePolicy::supportsDirectShow(type),
                  type == QORAdType::splash || type == QORAdType::interstitial || type == QORAdType::rewardedVideo ||
                      type == QORAdType::fullScreenVideo);
    }
}

}  // namespace
}  // namespace qor
