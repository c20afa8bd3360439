// The typed loads of native, poster, video and full-screen video ads, and the unified load's result steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/api/QORAdLoadResultProtocol.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/video/QORVideoAdLoadResult.h"
#include "testing/AdRequestFixtures.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::LoopbackServer;
using testkit::Received;
using testkit::SdkTestHost;

// Wraps ready-made bid objects in a response with one seat and no nbr. The text is pasted between
// the brackets as it stands, so a caller with several bids has to write the commas itself, as in
// {"id":"a"},{"id":"b"}.
LoopbackServer::Response bids(const std::string& bidsJson) {
    return {.status = 200, .body = R"({"id":"r1","seatbid":[{"bid":[)" + bidsJson + "]}]}"};
}

// Shared by several tests. Sending this same request twice while the first load is still open is
// also how the pipeline error test provokes its duplicate.
const QORNativeAdLoadRequest kNative = testkit::appNativeAdRequest();
const QORPosterAdLoadRequest kPoster{.mediaSiteId = "ms-poster-1",
                                     .tagId = "tag-p",
                                     .width = 720,
                                     .height = 1280,
                                     .bidfloor = std::nullopt,
                                     .dplink = 1};
const QORVideoAdLoadRequest kVideo = testkit::videoAdRequest();

// Members are built in declaration order and destroyed in reverse, so logs exists before host is
// constructed and is still there while host is torn down. GoogleTest makes a new fixture object
// for each test, so no host is carried from one test to the next.
class QORSdkTypedLoadTest : public ::testing::Test {
protected:
    // Each test body begins with a started SDK. A test that needs the state before start-up has to
    // call shutdown first.
    void SetUp() override { host.sdk->initialize(host.configuration()); }
    // The tracker and the recorder are reached through shared(), so their settings would outlive
    // this test's host. Switching them off here keeps one test's configuration out of the next,
    // and GoogleTest also runs this after a fatal assertion in the test body.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Runs one native load from start to end. The answer has to be set before the load starts, and
    // waitFor blocks until the callback has delivered a result. The wait is checked with EXPECT
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns a result.
    QORNativeAdLoadResult loadNative(const LoopbackServer::Response& answer) {
        host.setAdAnswer(answer);
        Received<QORNativeAdLoadResult> received;
        host.sdk->loadNativeAd(kNative, received.callback());
        EXPECT_TRUE(received.waitFor(1));
        return received.first();
    }

    testkit::LogCapture logs;
    SdkTestHost host;
};

TEST_F(QORSdkTypedLoadTest, NativeMapsOnlyTheBestBid) {
    struct Case {
        std::string bids;
        std::string chosen;
    };
    // The first case puts an unpriced bid between two priced ones, and 9 beats 5 from the last
    // place. The second lists b before a at the same price of 7 and expects a, so a tie is not
    // settled by position in the list. The third shows that a missing price does not disqualify a
    // bid that stands alone.
    const std::vector<Case> cases = {
        {R"({"id":"p5","price":5},{"id":"none"},{"id":"p9","price":9})", "p9"},
        {R"({"id":"b","price":7},{"id":"a","price":7})", "a"},
        {R"({"id":"only-unpriced"})", "only-unpriced"},
    };
    for (const auto& c : cases) {
        const auto result = loadNative(bids(c.bids));
        ASSERT_EQ(result.status, QORNativeAdLoadStatus::success) << c.bids;
        ASSERT_TRUE(result.nativeData) << c.bids;
        EXPECT_EQ(result.nativeData->rawBid->id, c.chosen);
        EXPECT_TRUE(result.response.has_value());
        EXPECT_FALSE(result.error.has_value());
        EXPECT_EQ(result.request, kNative);
        // The response's decision travels with the model.
        EXPECT_TRUE(result.nativeData->strategyDecision.has_value());
        // Real time passes during a load, so the duration has a lower bound here and no exact
        // value.
        EXPECT_GE(result.duration, 0.0);
    }
}

TEST_F(QORSdkTypedLoadTest, NoFillAndAnAnswerWithoutBids) {
    // An nbr of 0 without seats is a normal outcome and not an error: the response is kept and the
    // error stays empty.
    const auto noFill = loadNative({.status = 200, .body = R"({"id":"r","nbr":0})"});
    EXPECT_EQ(noFill.status, QORNativeAdLoadStatus::noFill);
    EXPECT_TRUE(noFill.response.has_value());
    EXPECT_FALSE(noFill.error.has_value());

    // The ad request service refuses an answer without seats before it becomes a response.
    const auto nothing = loadNative({.status = 200, .body = R"({"id":"r"})"});
    EXPECT_EQ(nothing.status, QORNativeAdLoadStatus::failed);
    ASSERT_TRUE(nothing.error);
    EXPECT_FALSE(nothing.response.has_value());
    // The ids in the error context are optionals, so these comparisons fail on a missing id as
    // well as on a different one.
    EXPECT_EQ(nothing.error->context.requestId, nothing.requestId);
    EXPECT_EQ(nothing.error->context.traceId, nothing.traceId);
}

TEST_F(QORSdkTypedLoadTest, APosterConsidersOnlyItsBestBid) {
    // The bid at 50 wins on price, but its image list holds just blanks and an empty string, which
    // do not count as images. The bid at 10 has a usable picture, and the load still fails instead
    // of falling back to it.
    host.setAdAnswer(bids(R"({"id":"rich","price":50,"images":["  ",""]},)"
                          R"({"id":"cheap","price":10,"images":["https://cdn.example.com/p.jpg"]})"));
    Received<QORPosterAdLoadResult> received;
    host.sdk->loadPosterAd(kPoster, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    const auto result = received.first();
    EXPECT_EQ(result.status, QORPosterAdLoadStatus::invalidMaterial);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->debugDescription, "poster response has no usable image bid");
    EXPECT_EQ(result.error->context.operation, "loadPosterAd");
    EXPECT_FALSE(loadedAd(result).has_value());
    // The ad type is known even though no ad was loaded, so a failed result can still be
    // attributed to its format.
    EXPECT_EQ(loadAdType(result), QORAdType::poster);

    // The same picture that was passed over above now arrives alone and loads, which shows that
    // the earlier failure came from the choice of bid and not from the image.
    host.setAdAnswer(bids(R"({"id":"pic","price":10,"images":["https://cdn.example.com/p.jpg"]})"));
    Received<QORPosterAdLoadResult> good;
    host.sdk->loadPosterAd(kPoster, good.callback());
    ASSERT_TRUE(good.waitFor(1));
    ASSERT_TRUE(good.first().isSuccess());
    ASSERT_TRUE(loadedAd(good.first()).has_value());
    EXPECT_EQ(loadedAd(good.first())->adType(), QORAdType::poster);
}

TEST_F(QORSdkTypedLoadTest, AVideoTakesThePlacementsPlaybackOverTheRequestsAndNeedsAPlayableVideo) {
    host.setAdAnswer(EmbeddedAdService::answer(EmbeddedAdService::Fixture::videoFill));
    // The four switches are turned off in the request so that each one the placement overrides
    // shows up as a change to true.
    QORVideoAdLoadRequest request = kVideo;
    request.playbackConfig = QORVideoPlaybackConfig{
        .autoplayEnabled = false, .initialMuted = false, .resumeWhenVisible = false, .autoplayRequiresExposure = false};
    Received<QORVideoAdLoadResult> received;
    host.sdk->loadVideoAd(request, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    const auto result = received.first();
    ASSERT_EQ(result.status, QORVideoAdLoadStatus::success);
    ASSERT_TRUE(result.videoData);
    EXPECT_EQ(result.videoData->bidId, "bid-v");
    EXPECT_EQ(result.videoData->skipAfterSeconds, 5);
    // The local decision's display policy carries the configuration's defaults (all on) for autoplay, mute and
    // resume; the exposure rule is the request's own.
    EXPECT_EQ(result.videoData->playbackConfig, (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                                                        .initialMuted = true,
                                                                        .resumeWhenVisible = true,
                                                                        .autoplayRequiresExposure = false}));

    // The answer is a valid response with a priced bid, but the bid has no video. The load
    // therefore fails at the mapping step, and the result carries both the error and the response.
    host.setAdAnswer(bids(R"({"id":"still","price":10,"images":["https://cdn.example.com/p.jpg"]})"));
    Received<QORVideoAdLoadResult> rejected;
    host.sdk->loadVideoAd(kVideo, rejected.callback());
    ASSERT_TRUE(rejected.waitFor(1));
    EXPECT_EQ(rejected.first().status, QORVideoAdLoadStatus::invalidMaterial);
    ASSERT_TRUE(rejected.first().error);
    EXPECT_EQ(rejected.first().error->code, QORErrorCode::missingRequiredField);
    EXPECT_EQ(rejected.first().error->userDescription, "缺少必要字段");
    EXPECT_EQ(rejected.first().error->debugDescription, "video mapper rejected material");
    EXPECT_TRUE(rejected.first().response.has_value());
}

// A duration of 0 or below is no duration: it must not reach Open Measurement or the reports as a length.
TEST_F(QORSdkTypedLoadTest, AVideosNonPositiveDurationLoadsAsUnknown) {
    struct Case {
        std::string duration;
        std::optional<std::int64_t> loaded;
    };
    // The third case sends the JSON string "-15" instead of a number and has to end up unknown
    // too. The last one is the control: 15 must survive, so dropping every duration would not
    // pass.
    for (const auto& c :
         std::vector<Case>{{"-15", std::nullopt}, {"0", std::nullopt}, {"\"-15\"", std::nullopt}, {"15", 15}}) {
        // The literal stops right after the duration key, so the case text becomes the JSON value
        // unchanged, and the two closing braces end the video and the bid. For the last case this
        // gives "duration":15}}.
        host.setAdAnswer(bids(R"({"id":"v","price":10,"video":{"url":"https://cdn.example.com/v.mp4","duration":)" +
                              c.duration + "}}"));
        Received<QORVideoAdLoadResult> received;
        host.sdk->loadVideoAd(kVideo, received.callback());
        ASSERT_TRUE(received.waitFor(1)) << c.duration;
        const auto result = received.first();
        // A bad duration costs the ad its length and nothing else; the load itself still succeeds.
        ASSERT_EQ(result.status, QORVideoAdLoadStatus::success) << c.duration;
        ASSERT_TRUE(result.videoData);
        EXPECT_EQ(result.videoData->videoAsset.duration, c.loaded) << c.duration;
        // The duration is held twice, in the mapped asset and in the raw bid. Both are checked,
        // because code reading either one must see the same value.
        ASSERT_TRUE(result.videoData->rawBid->video);
        EXPECT_EQ(result.videoData->rawBid->video->duration, c.loaded) << c.duration;
    }
}

TEST_F(QORSdkTypedLoadTest, AFullScreenLoadIsAVideoLoadOfType7WithItsOwnRequest) {
    // An image bid is enough here. The load ends as invalid material, but by then the request has
    // been sent and the result filled in, and those are what this test looks at.
    host.setAdAnswer(bids(R"({"id":"still","images":["https://cdn.example.com/p.jpg"]})"));
    const QORFullScreenVideoAdLoadRequest request{.mediaSiteId = "ms-full-1",
                                                  .tagId = "tag-f",
                                                  .width = 1080,
                                                  .height = 1920,
                                                  .imageCount = 1,
                                                  .bidfloor = 20,
                                                  .dplink = 1,
                                                  .playbackConfig = std::nullopt};
    Received<QORFullScreenVideoAdLoadResult> received;
    host.sdk->loadFullScreenVideoAd(request, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    const auto result = received.first();
    EXPECT_EQ(result.request, request);
    EXPECT_EQ(result.status, QORVideoAdLoadStatus::invalidMaterial);
    ASSERT_TRUE(result.error);
    // The error names the video operation, since the full-screen load runs through the video path.
    // The operation therefore cannot tell the two formats apart; the ad type in the next check
    // can.
    EXPECT_EQ(result.error->context.operation, "loadVideoAd");
    EXPECT_EQ(loadAdType(result), QORAdType::fullScreenVideo);
    EXPECT_EQ(loadState(result), QORAdLoadState::invalidMaterial);
    // The result has already arrived, so the last recorded body belongs to this load. The imp
    // member is read as an object, not as an array.
    const auto json = platform::JsonValue::parse(host.adRequestBodies().back());
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["imp"]["type"].asInt64(), 7);
}

TEST_F(QORSdkTypedLoadTest, BeforeStartUpEveryTypedLoadFailsAtOnceWithFreshIds) {
    // SetUp has already started the SDK, so it is shut down to get back to a state in which loads
    // are refused.
    host.sdk->shutdown();
    Received<QORNativeAdLoadResult> native;
    host.sdk->loadNativeAd(kNative, native.callback());
    // The count is read without waiting: the callback has to have run before loadNativeAd returns.
    ASSERT_EQ(native.count(), 1u);
    const auto result = native.first();
    EXPECT_EQ(result.status, QORNativeAdLoadStatus::failed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, QORErrorCode::configurationMissing);
    // Searching backwards from position 0 can match at the very start or not at all, so a result
    // of 0 means that the id begins with req_.
    EXPECT_EQ(result.requestId.rfind("req_", 0), 0u);
    EXPECT_EQ(result.traceId.size(), 32u);

    Received<QORVideoAdLoadResult> video;
    host.sdk->loadVideoAd(kVideo, video.callback());
    ASSERT_EQ(video.count(), 1u);
    EXPECT_EQ(video.first().status, QORVideoAdLoadStatus::failed);
}

TEST_F(QORSdkTypedLoadTest, APipelineErrorGivesItsIdsToTheResult) {
    // Holding the answers keeps the first load in flight, so the identical second request meets it
    // and is refused before its call returns.
    host.holdAds();
    Received<QORNativeAdLoadResult> first;
    host.sdk->loadNativeAd(kNative, first.callback());
    Received<QORNativeAdLoadResult> duplicate;
    host.sdk->loadNativeAd(kNative, duplicate.callback());
    ASSERT_EQ(duplicate.count(), 1u);
    const auto result = duplicate.first();
    EXPECT_EQ(result.status, QORNativeAdLoadStatus::failed);
    // Both ids must be present before the next two lines dereference them. The test then requires
    // the result to repeat the error's ids, not ids of its own.
    ASSERT_TRUE(result.error && result.error->context.requestId && result.error->context.traceId);
    EXPECT_EQ(result.requestId, *result.error->context.requestId);
    EXPECT_EQ(result.traceId, *result.error->context.traceId);
    // The held load is released and waited for, so that it is finished before the objects
    // receiving the results leave scope.
    host.releaseAds();
    ASSERT_TRUE(first.waitFor(1));
}

// ---- the unified load's result steps ----------------------------------------------------------------------

AdResponse responseWith(std::optional<std::int64_t> nbr, std::optional<std::vector<Bid>> bidList) {
    AdResponse response;
    response.id = "r";
    response.nbr = nbr;
    // Without a list the response has no seats at all. An empty list is a different input: it
    // would still produce one seat, with no bids in it.
    if (bidList) response.seatbid = std::vector<SeatBid>{SeatBid{std::move(bidList)}};
    return response;
}

// Each id can be left out separately, which lets the table check that the fallback works id by id.
QORError pipelineError(QORErrorCode code, std::optional<std::string> requestId, std::optional<std::string> traceId) {
    QORErrorContext context{.module = QORErrorModule::sdk,
                            .operation = "loadAd",
                            .statusCode = std::nullopt,
                            .requestId = std::move(requestId),
                            .traceId = std::move(traceId),
                            .underlyingErrorDescription = std::nullopt};
    return QORError(code, context);
}

// Rows are filled by position, so a new field belongs at the end with a default. The default ids
// equal those the test passes to the steps; a row names its own ids when the error is expected to
// replace them.
struct UnifiedCase {
    const char* name;
    Result<AdResponse> outcome;
    bool video;
    QORAdLoadState state;
    // Empty means that the error is not examined for this row, not that there is none.
    std::optional<std::string> debugDescription;
    std::string requestId = "req_load";
    std::string traceId = "trace-load";
};

TEST(QORSdkUnifiedSteps, OutcomeTable) {
    auto sdk = QORSdk::make();
    const Bid image = Bid::make({.id = "img", .price = 5, .images = std::vector<std::string>{"https://c/i.jpg"}});
    const Bid video = Bid::make({.id = "vid", .price = 9, .video = VideoAsset{.url = "https://c/v.mp4"}});
    // The first row's error brings a request id but no trace id, so the result mixes req_x with
    // the load's own trace-load. Two kinds of response without seats are told apart by nbr: 0 is
    // no fill, while a missing nbr is invalid material. In the last row vid is expected although
    // img stands first; it has the higher price, 9 against 5, and the only video.
    const std::vector<UnifiedCase> cases = {
        {"timeout is failed", std::unexpected(pipelineError(QORErrorCode::requestTimeout, "req_x", std::nullopt)),
         false, QORAdLoadState::failed, std::nullopt, "req_x", "trace-load"},
        {"error without ids", std::unexpected(pipelineError(QORErrorCode::unknown, std::nullopt, std::nullopt)), true,
         QORAdLoadState::failed, std::nullopt},
        {"no fill", responseWith(0, std::nullopt), false, QORAdLoadState::noFill, std::nullopt},
        {"no bid", responseWith(std::nullopt, std::nullopt), false, QORAdLoadState::invalidMaterial,
         "native response has no usable bid"},
        {"no bid, video", responseWith(std::nullopt, std::nullopt), true, QORAdLoadState::invalidMaterial,
         "video response has no usable bid"},
        {"native", responseWith(std::nullopt, std::vector<Bid>{image}), false, QORAdLoadState::success, std::nullopt},
        {"video without video", responseWith(std::nullopt, std::vector<Bid>{image}), true,
         QORAdLoadState::invalidMaterial, "video mapper rejected material"},
        {"video", responseWith(std::nullopt, std::vector<Bid>{image, video}), true, QORAdLoadState::success,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Stays empty until the callback runs. Since it is checked right after the call, the steps
        // have to complete synchronously.
        std::optional<QORUnifiedLoadResult> got;
        const auto capture = [&](const QORUnifiedLoadResult& r) { got = r; };
        if (c.video) {
            QORSdkInternals::completeVideoAdObjectLoad(*sdk, c.outcome, "req_load", "trace-load", std::nullopt,
                                                       capture);
        } else {
            QORSdkInternals::completeNativeAdObjectLoad(*sdk, c.outcome, "req_load", "trace-load", capture);
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->state, c.state) << c.name;
        // The type follows from the step that was called, so it is expected on failed outcomes
        // too.
        EXPECT_EQ(got->adType, c.video ? QORAdType::video : QORAdType::native) << c.name;
        EXPECT_EQ(got->requestId, c.requestId) << c.name;
        EXPECT_EQ(got->traceId, c.traceId) << c.name;
        EXPECT_EQ(got->duration, 0) << c.name;
        EXPECT_EQ(got->isSuccess(), c.state == QORAdLoadState::success) << c.name;
        if (c.debugDescription) {
            ASSERT_TRUE(got->error) << c.name;
            EXPECT_EQ(got->error->debugDescription, *c.debugDescription) << c.name;
            // The suffix of the operation tells which of the two steps produced the error.
            EXPECT_EQ(got->error->context.operation, c.video ? "loadAdObject.video" : "loadAdObject.native") << c.name;
        }
        // The loaded ad is dereferenced on success alone, as the other outcomes have none to look
        // at.
        if (c.state == QORAdLoadState::success) {
            EXPECT_EQ(got->loadedAd->bidId(), c.video ? "vid" : "img") << c.name;
            EXPECT_EQ(got->loadedAd->hasVideoMaterial(), c.video) << c.name;
        }
    }
}

TEST(QORSdkPlayback, SettingsComeFromTheRequestOrTheDefaultsAndThePolicyOverridesThree) {
    // This SDK is made but not initialised, which is what leaves it without a configuration.
    auto sdk = QORSdk::make();
    QORAdLoadDecision mutedOff;
    mutedOff.displayPolicy.muted = false;
    // Without a configuration every switch is on; the policy turns mute off.
    EXPECT_EQ(QORSdkInternals::resolvePlaybackConfig(*sdk, std::nullopt, std::nullopt),
              (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                      .initialMuted = true,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = true}));
    // No request settings are given, so the defaults apply first and the policy then changes mute
    // from true to false. The other switches stay on.
    EXPECT_EQ(QORSdkInternals::resolvePlaybackConfig(*sdk, std::nullopt, mutedOff),
              (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                      .initialMuted = false,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = true}));
    // The policy also overrides the caller's settings, never the exposure rule.
    QORAdLoadDecision allOn;
    // The three policy switches are set explicitly, so this case does not depend on the defaults
    // of the policy type.
    allOn.displayPolicy.autoPlay = true;
    allOn.displayPolicy.muted = true;
    allOn.displayPolicy.resumeWhenVisible = true;
    // The request has all four switches off and the policy turns three of them on. The exposure
    // rule stays false, and as its default is true, that value can only have come from the
    // request.
    EXPECT_EQ(QORSdkInternals::resolvePlaybackConfig(*sdk,
                                                     QORVideoPlaybackConfig{.autoplayEnabled = false,
                                                                            .initialMuted = false,
                                                                            .resumeWhenVisible = false,
                                                                            .autoplayRequiresExposure = false},
                                                     allOn),
              (QORVideoPlaybackConfig{.autoplayEnabled = true,
                                      .initialMuted = true,
                                      .resumeWhenVisible = true,
                                      .autoplayRequiresExposure = false}));
}

}  // namespace
}  // namespace qor
