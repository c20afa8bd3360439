// The four loads with a loader of their own, their aliases and the callers that convert their results: all share
// one refusal before start-up.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qor/api/QORAdLoadContext.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadResult.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadResult.h"
#include "qor/formats/splash/QORSplashAdLoadResult.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// What a caller received for a refused load, whatever shape its result has.
struct RefusalSeen {
    // Left unset by the banner refresh, whose outcome has no state; the test skips the state and
    // id checks for it.
    std::optional<QORAdLoadState> state;
    // Set by the unified results alone, so a raw format result that reached a unified caller would
    // show up as a missing type.
    std::optional<QORAdType> unifiedAdType;
    std::string requestId;
    std::string traceId;
    std::optional<QORError> error;
    double duration = 0;
    // The host's request came back as given (for the format results).
    bool hostRequestKept = true;
};

// Reads any format result by its common field names. The request is compared with the one the host
// passed in, which tells the host's own request from a copy the SDK changed.
template <class FormatResult, class Request>
RefusalSeen seenFormat(const FormatResult& result, const Request& request) {
    return RefusalSeen{.state = result.status,
                       .unifiedAdType = std::nullopt,
                       .requestId = result.requestId,
                       .traceId = result.traceId,
                       .error = result.error,
                       .duration = result.duration,
                       .hostRequestKept = result.request == request};
}

// A unified result has no request to compare, so hostRequestKept stands here for the absence of a
// loaded ad, which a refusal must not have.
RefusalSeen seenUnified(const QORUnifiedLoadResult& result) {
    return RefusalSeen{.state = result.state,
                       .unifiedAdType = result.adType,
                       .requestId = result.requestId,
                       .traceId = result.traceId,
                       .error = result.error,
                       .duration = result.duration,
                       .hostRequestKept = !result.loadedAd.has_value()};
}

// Gives each test its own SDK host and one ad spot from which the requests of all formats are
// made.
class QORSdkLoaderBackedLoadTest : public ::testing::Test {
protected:
    QORAdSpot spot = QORAdSpot::Builder().setMediaSiteId("ms-typed").build();
    template <class Case>
    auto requestOf(QORAdType type) const {
        // Case and type must name the same format: std::get throws when the context holds another
        // case, and value() throws when the spot could not make a context.
        return std::get<Case>(spot.makeLoadContext(type).value()).request;
    }

    // The tracker and the recorder are shared objects that outlast the fixture, so whatever a test
    // left switched on there would reach the next one.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    SdkTestHost host;
};

// Runs each caller in three states of the SDK in which no load may start, and expects the same
// refusal in each caller's own result shape. The callers differ in the operation name they should
// report and in whether a unified ad type is expected.
TEST_F(QORSdkLoaderBackedLoadTest, EveryCallerGetsTheSameRefusalBeforeStartUpConvertedToItsOwnResult) {
    auto splash = requestOf<QORAdLoadContext::Splash>(QORAdType::splash);
    // The second test shows that the loader's prepared copy has this set to false, so true here
    // makes the two distinguishable when the returned request is compared.
    splash.allowMainAssetClick = true;  // the refusal carries the host's request, not the prepared copy
    const auto banner = requestOf<QORAdLoadContext::Banner>(QORAdType::banner);
    const auto interstitial = requestOf<QORAdLoadContext::Interstitial>(QORAdType::interstitial);
    const auto rewarded = requestOf<QORAdLoadContext::RewardedVideo>(QORAdType::rewardedVideo);

    using Run = std::function<void(QORSdk&, std::function<void(RefusalSeen)>)>;
    // The operation is the name expected inside the error, which for an alias is the load it
    // forwards to: preLoadSplashAd reports "loadSplashAd", and loadRewardVideoAd reports
    // "loadRewardedVideoAd".
    struct Case {
        const char* name;
        std::string operation;
        // Absent for the banner refresh, whose outcome is an error or a model.
        std::optional<QORAdType> unifiedAdType;
        Run run;
    };
    const std::vector<Case> cases = {
        {"loadSplashAd", "loadSplashAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             // The receiver is copied into the callback, while the request is captured by
             // reference from the test body, which outlives the run.
             sdk.loadSplashAd(splash, [&, seen](const QORSplashAdLoadResult& r) { seen(seenFormat(r, splash)); });
         }},
        {"preLoadSplashAd", "loadSplashAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             sdk.preLoadSplashAd(splash, [&, seen](const QORSplashAdLoadResult& r) { seen(seenFormat(r, splash)); });
         }},
        {"loadBannerAd", "loadBannerAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             sdk.loadBannerAd(banner, [&, seen](const QORBannerAdLoadResult& r) { seen(seenFormat(r, banner)); });
         }},
        {"loadInterstitialAd", "loadInterstitialAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             sdk.loadInterstitialAd(
                 interstitial, [&, seen](const QORInterstitialAdLoadResult& r) { seen(seenFormat(r, interstitial)); });
         }},
        {"loadRewardedVideoAd", "loadRewardedVideoAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             sdk.loadRewardedVideoAd(rewarded,
                                     [&, seen](const QORRewardedVideoLoadResult& r) { seen(seenFormat(r, rewarded)); });
         }},
        {"loadRewardVideoAd", "loadRewardedVideoAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             sdk.loadRewardVideoAd(rewarded,
                                   [&, seen](const QORRewardedVideoLoadResult& r) { seen(seenFormat(r, rewarded)); });
         }},
        {"unified splash", "loadSplashAd", QORAdType::splash,
         [&](QORSdk& sdk, auto seen) {
             // This overload takes the spot rather than a splash request and answers with a
             // unified result, yet the error still names the format's load.
             sdk.preLoadSplashAd(spot, [seen](const QORUnifiedLoadResult& r) { seen(seenUnified(r)); });
         }},
        {"unified banner", "loadBannerAd", QORAdType::banner,
         [&](QORSdk& sdk, auto seen) {
             // The result of makeLoadContext is passed on whole, without unwrapping, as
             // loadAdObject takes it in that form.
             sdk.loadAdObject(spot.makeLoadContext(QORAdType::banner),
                              [seen](const QORUnifiedLoadResult& r) { seen(seenUnified(r)); });
         }},
        {"unified interstitial", "loadInterstitialAd", QORAdType::interstitial,
         [&](QORSdk& sdk, auto seen) {
             sdk.loadInterstitialAd(spot, [seen](const QORUnifiedLoadResult& r) { seen(seenUnified(r)); });
         }},
        {"unified rewarded video", "loadRewardedVideoAd", QORAdType::rewardedVideo,
         [&](QORSdk& sdk, auto seen) {
             sdk.loadRewardVideoAd(spot, [seen](const QORUnifiedLoadResult& r) { seen(seenUnified(r)); });
         }},
        {"banner refresh", "loadBannerAd", std::nullopt,
         [&](QORSdk& sdk, auto seen) {
             QORSdkInternals::loadBannerAdForRefresh(sdk, banner,
                                                     [seen](std::expected<QORBannerDisplayModel, QORError> outcome) {
                                                         // Only the error can be carried over from this
                                                         // outcome. Had a model come back, the error would
                                                         // stay empty and the check for one below would fail.
                                                         RefusalSeen s;
                                                         if (!outcome) s.error = outcome.error();
                                                         seen(s);
                                                     });
         }},
    };

    // One way to bring the SDK into a state where it must refuse loads.
    struct Start {
        const char* name;
        std::function<void(SdkTestHost&)> prepare;
    };
    // The rows act on the same host one after another, so their order matters: "never started"
    // holds only as long as it comes first.
    const Start starts[] = {
        {"never started", [](SdkTestHost&) {}},
        {"shut down",
         [](SdkTestHost& h) {
             h.sdk->initialize(h.configuration());
             h.sdk->shutdown();
         }},
        {"start-up failed",
         [](SdkTestHost& h) {
             QORConfiguration invalid = h.configuration();
             // An app id of blanks is the one invalid part; the rest is the host's own
             // configuration.
             invalid.appId = "  ";
             h.sdk->initialize(invalid);
         }},
    };
    for (const Start& start : starts) {
        start.prepare(host);
        // Read after the preparation and before the loads, so the comparison below also shows that
        // the refused loads hand out the error as it was stored.
        const std::optional<QORError> stored = host.sdk->initializationError();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(start.name) + ", " + c.name);
            Received<RefusalSeen> received;
            // Two runs per caller, so that the ids of two refusals can be compared further down.
            c.run(*host.sdk, received.callback());
            c.run(*host.sdk, received.callback());
            // There is no wait before this count: a refusal delivered later or from another thread
            // would fail here.
            ASSERT_EQ(received.count(), 2u) << "at once, on the calling thread";
            const std::vector<RefusalSeen> both = received.values();
            for (const RefusalSeen& seen : both) {
                ASSERT_TRUE(seen.error);
                // With a stored start-up error the refusal must be that very error, operation
                // included. Without one it is the general refusal, which names the load that was
                // called.
                if (stored) {
                    EXPECT_EQ(*seen.error, *stored) << "the stored start-up error, unchanged";
                } else {
                    EXPECT_EQ(seen.error->code, QORErrorCode::configurationMissing);
                    EXPECT_EQ(seen.error->debugDescription, "sdk not initialized");
                    EXPECT_EQ(seen.error->userDescription, "配置缺失");
                    EXPECT_EQ(seen.error->context.operation, c.operation);
                    // The error itself carries no request id, although the result around it does,
                    // as checked below.
                    EXPECT_EQ(seen.error->context.requestId, std::nullopt);
                }
                // The name is a plain character pointer, so it is wrapped in a string to compare
                // the text and not the address.
                if (c.name == std::string("banner refresh")) continue;
                EXPECT_EQ(seen.state, QORAdLoadState::sdkNotInitialized);
                EXPECT_EQ(seen.unifiedAdType, c.unifiedAdType) << "converted, never the raw format result";
                EXPECT_EQ(seen.duration, 0.0);
                // A refused load still gets ids of the usual form: a request id starting with
                // "req_" and a trace id of 32 characters.
                EXPECT_TRUE(seen.requestId.starts_with("req_")) << seen.requestId;
                EXPECT_EQ(seen.traceId.size(), 32u);
                EXPECT_TRUE(seen.hostRequestKept);
            }
            // Left out for the refresh, whose ids are empty in both runs and so would compare
            // equal.
            if (c.name != std::string("banner refresh")) {
                EXPECT_NE(both[0].requestId, both[1].requestId) << "fresh ids each time";
                EXPECT_NE(both[0].traceId, both[1].traceId);
            }
        }
    }
    // Three starts with eleven callers run twice make 66 loads, and none of them may have reached
    // the ad service.
    EXPECT_EQ(host.adRequestCount(), 0u);
}

// What each load prepares from the configuration before its loader runs, seen in what the loader made of it.
TEST_F(QORSdkLoaderBackedLoadTest, EachLoadPreparesItsInputsFromTheConfiguration) {
    // The answers are set once, ahead of the loop, because the cases below share this one service.
    host.service.setAdAnswer(EmbeddedAdService::kSplashAdType, host.service.splashAnswerHere());
    host.service.setAdAnswer(4, host.service.videoFillHere());
    using Check = std::function<void(QORSdk&)>;
    // Pairs a configuration with the check of what a load made of it; the loop starts the SDK with
    // the one and then runs the other.
    struct Case {
        const char* name;
        std::function<QORConfiguration(SdkTestHost&)> configuration;
        Check check;
    };
    // Returns a function that builds the configuration later, so the milliseconds are captured by
    // value: the outer call has ended by the time it runs.
    auto splashWith = [](std::int64_t autoCloseMilliseconds) {
        return [autoCloseMilliseconds](SdkTestHost& h) {
            QORConfiguration c = h.configuration();
            c.splashPlusAutoCloseMilliseconds = autoCloseMilliseconds;
            return c;
        };
    };
    // Loads a splash ad and compares the request that comes back with the result. That request is
    // the loader's copy, so it shows the values the SDK put in before the load.
    auto splashCheck = [this](double showTimeout) {
        return [this, showTimeout](QORSdk& sdk) {
            auto request = requestOf<QORAdLoadContext::Splash>(QORAdType::splash);
            // The host's own value differs from the limits of 3.0 and 30.0 expected below, so a
            // value passed through can be told from one the configuration replaced.
            request.showTimeout = 4.0;
            request.allowMainAssetClick = true;
            request.timeout = 20;
            Received<QORSplashAdLoadResult> received;
            sdk.loadSplashAd(request, received.callback());
            // Unlike a refusal, a real load finishes later, so the check waits for its result. A
            // failed ASSERT inside this lambda leaves the lambda alone, and the loop goes on to
            // the next case.
            ASSERT_TRUE(received.waitFor(1));
            const QORSplashAdLoadResult result = received.first();
            EXPECT_EQ(result.request.showTimeout, showTimeout) << "the loader got the prepared copy";
            EXPECT_EQ(result.request.allowMainAssetClick, false);
        };
    };
    // Builds a check of the reward settings that reach the delivered data: whether the
    // second-generation local contract is used, whether completing the video rewards, and the cap
    // per session.
    auto rewardedCheck = [this](bool v2, bool rewardOnComplete, std::optional<std::int64_t> cap) {
        return [this, v2, rewardOnComplete, cap](QORSdk& sdk) {
            auto request = requestOf<QORAdLoadContext::RewardedVideo>(QORAdType::rewardedVideo);
            request.timeout = 20;
            Received<QORRewardedVideoLoadResult> received;
            sdk.loadRewardVideoAd(request, received.callback());
            ASSERT_TRUE(received.waitFor(1));
            const QORRewardedVideoLoadResult result = received.first();
            // The reward data is read right after this, so a failed load must stop here; the
            // message then shows its status and error text.
            ASSERT_TRUE(result.isSuccess())
                << toString(result.status) << " " << (result.error ? result.error->debugDescription : "");
            EXPECT_EQ(result.rewardedData->usesSDKV2LocalRewardContract(), v2);
            EXPECT_EQ(result.rewardedData->rewardedData.rewardOnVideoComplete, rewardOnComplete);
            EXPECT_EQ(result.rewardedData->rewardedData.maxRewardPerSession, cap);
        };
    };
    // A policy with settings that can be recognised in the result: no reward on completion and a
    // cap of 2. The check looks at these two; the skip and close settings are not compared.
    const QORRewardedVideoPolicy capped{.skipAfterSeconds = 15,
                                        .autoCloseAfterReward = false,
                                        .skipEnabled = true,
                                        .rewardOnVideoComplete = false,
                                        .maxRewardPerSession = 2};
    // The splash rows test both limits. A configured 1 ms is raised to 3.0 seconds and 30001 ms is
    // lowered to 30.0, both replacing the request's 4.0; a configured 0 means off and leaves the
    // 4.0 in place.
    const std::vector<Case> cases = {
        {"splash auto-close 1 ms", splashWith(1), splashCheck(3.0)},
        {"splash auto-close 30001 ms", splashWith(30001), splashCheck(30.0)},
        {"splash auto-close off", splashWith(0), splashCheck(4.0)},
        {"banner without its own refresh policy",
         [](SdkTestHost& h) {
             QORConfiguration c = h.configuration();
             // The request below brings no policy of its own, so these same four values are
             // expected back in the banner data.
             c.bannerRefreshDefaults = QORBannerRefreshPolicy(true, 45, 20, 3);
             return c;
         },
         [this](QORSdk& sdk) {
             auto request = requestOf<QORAdLoadContext::Banner>(QORAdType::banner);
             request.timeout = 20;
             Received<QORBannerAdLoadResult> received;
             sdk.loadBannerAd(request, received.callback());
             ASSERT_TRUE(received.waitFor(1));
             ASSERT_TRUE(received.first().isSuccess());
             EXPECT_EQ(received.first().bannerData->refreshPolicy, QORBannerRefreshPolicy(true, 45, 20, 3));
         }},
        {"rewarded defaults, first-generation transport",
         [capped](SdkTestHost& h) {
             QORConfiguration c = h.configuration();
             // Set as the SDK-wide defaults; the request says nothing about rewards, so the values
             // can reach the result from here alone.
             c.rewardedVideoDefaults = capped;
             return c;
         },
         rewardedCheck(false, false, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same SDK is started again for each case without a shutdown in between, so the test
        // relies on initialize taking over the new configuration.
        QORConfiguration configuration = c.configuration(host);
        configuration.requestTimeout = 20;
        host.sdk->initialize(configuration);
        c.check(*host.sdk);
    }
}

}  // namespace
}  // namespace qor
