// The unified load: delivery to the delegate, the spot and context loads over the embedded ad service, and the
// store between the delegate and the completion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qor/api/QORAdLoadContext.h"
#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORUnifiedDelegateBox.h"
#include "qor/api/QORUnifiedLoadSteps.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoDisplayModelMapper.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::Received;
using testkit::SdkTestHost;

// What a delegate heard, in order; kept apart from the delegate so that it outlives a released one.
struct UnifiedHeard {
    // Guards `entries`, because a load reports on one of the SDK's threads while the test reads
    // from its own.
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so the caller can compare it while further entries may
    // still arrive.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// Turns each delegate call into one short text, so a test can compare the whole sequence, order
// included, with a list of strings.
class RecordingUnifiedDelegate : public QORAdUnifiedDelegate {
public:
    explicit RecordingUnifiedDelegate(std::shared_ptr<UnifiedHeard> heard) : heard_(std::move(heard)) {}

    // The entry is written before the hook runs, so a hook that reads the record already finds its
    // own "didLoad" line.
    void adDidLoad(const QORUnifiedLoadResult& result) override {
        heard_->add("didLoad " + std::string(toString(result.state)));
        if (onDidLoad) onDidLoad(result);
    }
    // Keeps just the format, as in "didFail banner". Tests that care about the error look at the
    // completion's result.
    void adDidFail(QORAdType adType, const QORError& error) override {
        (void)error;
        heard_->add("didFail " + std::string(toString(adType)));
    }
    void adDidReceive(const QORLoadedAd& ad, const QORAdEvent& event) override {
        (void)ad;
        // A bid event also shows its media site id and price, as in "bid imp-1 120"; other kinds
        // leave just their name, such as "videoCached".
        std::string entry(toString(event.kind));
        if (event.kind == QORAdEvent::Kind::bid) entry += " " + event.mediaSiteId + " " + std::to_string(event.price);
        heard_->add(std::move(entry));
    }

    // Optional hook for looking at outside state at the moment of delivery. It runs on the
    // delivering thread, so what it captures must live until the load has completed.
    std::function<void(const QORUnifiedLoadResult&)> onDidLoad;

private:
    std::shared_ptr<UnifiedHeard> heard_;
};

// Goes through the real display mapper, so the ad has the shape a response would give it. The
// price is optional because the delegate hears a bid event for a priced ad alone.
QORLoadedAd unifiedNativeAd(const std::string& bidId, std::optional<std::int64_t> price) {
    return QORLoadedAd(QORLoadedAd::Native{
        QORDisplayModelMapper::map(Bid::make({.id = bidId, .impid = "imp-1", .price = price}), std::nullopt)});
}

// The bid carries a video asset with a url because the mapper's result is dereferenced below, so
// this must be a bid that it can map.
QORLoadedAd unifiedVideoAd(std::optional<std::int64_t> price) {
    auto data = QORVideoDisplayModelMapper::map(
        Bid::make({.id = "v1", .impid = "imp-v", .price = price, .video = VideoAsset{.url = "https://c/v.mp4"}}),
        QORVideoPlaybackConfig{}, std::nullopt);
    return QORLoadedAd(QORLoadedAd::Video{*data});
}

// Calls the box directly, without an SDK or a load, so the rows can combine state, error and ad in
// ways a real load might not produce.
TEST(QORUnifiedDelegateBoxTest, DeliverTellsTheErrorAloneOrTheEventsBeforeTheLoad) {
    struct Case {
        const char* name;
        QORAdLoadState state;
        QORAdType adType;
        bool withError;
        std::optional<QORLoadedAd> ad;
        std::vector<std::string> expected;
    };
    // The first row sets a success state, a priced ad and an error together: the error silences
    // both the bid event and the load, leaving "didFail native". The last row shows the opposite,
    // where a missing ad without an error is still reported as a load, "didLoad noFill".
    const std::vector<Case> cases = {
        {"an error decides, whatever the state",
         QORAdLoadState::success,
         QORAdType::native,
         true,
         unifiedNativeAd("b1", 120),
         {"didFail native"}},
        {"a failure", QORAdLoadState::failed, QORAdType::banner, true, std::nullopt, {"didFail banner"}},
        {"a priced ad",
         QORAdLoadState::success,
         QORAdType::native,
         false,
         unifiedNativeAd("b1", 120),
         {"bid imp-1 120", "didLoad success"}},
        {"a priced video",
         QORAdLoadState::success,
         QORAdType::video,
         false,
         unifiedVideoAd(300),
         {"bid imp-v 300", "videoCached", "didLoad success"}},
        {"no price, no bid event",
         QORAdLoadState::success,
         QORAdType::video,
         false,
         unifiedVideoAd(std::nullopt),
         {"videoCached", "didLoad success"}},
        {"no fill without an error",
         QORAdLoadState::noFill,
         QORAdType::native,
         false,
         std::nullopt,
         {"didLoad noFill"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = std::make_shared<UnifiedHeard>();
        auto delegate = std::make_shared<RecordingUnifiedDelegate>(heard);
        QORUnifiedLoadResult result;
        result.state = c.state;
        result.adType = c.adType;
        if (c.withError) result.error = sdk_errors::notInitialized("test");
        result.loadedAd = c.ad;
        // The local shared_ptr keeps the delegate alive through the call. The complete list is
        // compared, so an extra or misplaced event fails the row as well.
        QORUnifiedDelegateBox(delegate).deliver(result);
        EXPECT_EQ(heard->all(), c.expected);

        // A released delegate hears nothing.
        auto released = std::make_shared<UnifiedHeard>();
        // The temporary shared_ptr is the delegate's single owner and dies at the end of this
        // statement, which leaves the box with an expired weak reference before deliver is called.
        QORUnifiedDelegateBox box(std::make_shared<RecordingUnifiedDelegate>(released));
        box.deliver(result);
        EXPECT_TRUE(released->all().empty());
    }
}

// Each format result's status, ids, error and duration; the format data whenever it is there.
TEST(QORUnifiedLoadStepsTest, FormatResultsBecomeUnifiedResults) {
    QORAdSpot spot;
    spot.mediaSiteId = "ms";
    // `Case` has to be the alternative that the context holds for `type`, for example Splash for
    // QORAdType::splash; with any other, std::get throws std::bad_variant_access.
    auto requestOf = [&spot]<class Case>(QORAdType type) {
        return std::get<Case>(spot.makeLoadContext(type).value()).request;
    };
    const QORError error = sdk_errors::notInitialized("test");
    // Gives each format result the same ids, error and duration, so one expected value fits all
    // rows. The error is set for the success state too, which shows that the conversion copies it
    // and does not derive it from the state.
    auto fill = [&](auto result, QORAdLoadState state) {
        result.status = state;
        result.error = error;
        result.requestId = "req-1";
        result.traceId = "trace-1";
        result.duration = 1.5;
        return result;
    };
    using Convert = std::function<QORUnifiedLoadResult(QORAdLoadState)>;
    struct Case {
        QORAdType adType;
        Convert convert;
    };
    // Native and video have no row, because they have no format result to convert: loadAdObject
    // completes them straight from the pipeline's AdResponse.
    const std::vector<Case> cases = {
        {QORAdType::splash,
         [&](QORAdLoadState s) {
             // This result is built with its request, so the request is taken from a context made
             // by the spot, as a real load would have it.
             return completeSplashUnifiedLoad(
                 fill(QORSplashAdLoadResult{s, requestOf.operator()<QORAdLoadContext::Splash>(QORAdType::splash)}, s));
         }},
        {QORAdType::interstitial,
         [&](QORAdLoadState s) {
             // The empty values are placeholders; `fill` overwrites the status, error, ids and
             // duration, while the data and response stay empty.
             return completeInterstitialUnifiedLoad(fill(
                 QORInterstitialAdLoadResult{
                     .status = s,
                     .request = requestOf.operator()<QORAdLoadContext::Interstitial>(QORAdType::interstitial),
                     .interstitialData = std::nullopt,
                     .response = std::nullopt,
                     .error = std::nullopt,
                     .requestId = "",
                     .traceId = "",
                     .duration = 0},
                 s));
         }},
        {QORAdType::rewardedVideo,
         [&](QORAdLoadState s) {
             return completeRewardedVideoUnifiedLoad(fill(
                 QORRewardedVideoLoadResult{
                     s, requestOf.operator()<QORAdLoadContext::RewardedVideo>(QORAdType::rewardedVideo)},
                 s));
         }},
        {QORAdType::banner,
         [&](QORAdLoadState s) { return completeBannerUnifiedLoad(fill(QORBannerAdLoadResult{}, s)); }},
        {QORAdType::fullScreenVideo,
         [&](QORAdLoadState s) {
             return completeFullScreenVideoUnifiedLoad(fill(QORFullScreenVideoAdLoadResult{}, s));
         }},
        {QORAdType::poster,
         [&](QORAdLoadState s) { return completePosterUnifiedLoad(fill(QORPosterAdLoadResult{}, s)); }},
    };
    for (const Case& c : cases) {
        // Runs each conversion through the states allCases lists, so a state that was mapped to
        // another one on the way would show up.
        for (QORAdLoadState state : allCases<QORAdLoadState>()) {
            SCOPED_TRACE(std::string(toString(c.adType)) + " " + std::string(toString(state)));
            const QORUnifiedLoadResult unified = c.convert(state);
            // Compares the whole result. `loadedAd` is expected empty even for success, since no
            // row sets format data and the state alone makes no ad.
            EXPECT_EQ(unified, (QORUnifiedLoadResult{.state = state,
                                                     .adType = c.adType,
                                                     .requestId = "req-1",
                                                     .traceId = "trace-1",
                                                     .error = error,
                                                     .loadedAd = std::nullopt,
                                                     .duration = 1.5}));
        }
    }

    // The data makes the loaded ad, whatever the status.
    const QORLoadedAd video = unifiedVideoAd(10);
    QORFullScreenVideoAdLoadResult fullScreen;
    // A state other than success together with data: the ad has to come through and the state has
    // to stay. This is why completeAdSpotLoad tests both before it stores anything.
    fullScreen.status = QORAdLoadState::invalidMaterial;
    fullScreen.fullScreenVideoData = std::get<QORLoadedAd::Video>(video.value()).data;
    const auto unifiedFullScreen = completeFullScreenVideoUnifiedLoad(fullScreen);
    ASSERT_TRUE(unifiedFullScreen.loadedAd);
    // The data came from an ad of type video; the conversion is what makes it a full-screen one.
    EXPECT_EQ(unifiedFullScreen.loadedAd->adType(), QORAdType::fullScreenVideo);
    EXPECT_EQ(unifiedFullScreen.state, QORAdLoadState::invalidMaterial);

    QORPosterAdLoadResult poster;
    poster.status = QORAdLoadState::success;
    // A poster uses the same display model as a native ad, so the model is borrowed from one. It
    // is copied out before the temporary ad ends with the statement.
    poster.posterData = std::get<QORLoadedAd::Native>(unifiedNativeAd("p1", 1).value()).model;
    const auto unifiedPoster = completePosterUnifiedLoad(poster);
    ASSERT_TRUE(unifiedPoster.loadedAd);
    EXPECT_EQ(unifiedPoster.loadedAd->adType(), QORAdType::poster);
    EXPECT_TRUE(unifiedPoster.isSuccess());
}

// Runs real loads against the host's embedded ad service. The ad store is shared by the whole
// process, so it is emptied around each test; otherwise an ad stored by one test could answer a
// lookup in the next.
class QORSdkUnifiedLoadTest : public ::testing::Test {
protected:
    void SetUp() override { QORAdSpotSessionStore::shared().removeAllForTesting(); }
    void TearDown() override {
        // Tracker and recorder are process-wide as well and are switched off here, while `host`
        // still exists: the fixture's members are destroyed after TearDown.
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
        QORAdSpotSessionStore::shared().removeAllForTesting();
    }

    // A request timeout no loaded machine reaches: these tests are about where results go, not about time.
    QORSdk& started() {
        // Starts from the host's own configuration and changes just the timeout, which has to be
        // set before initialize receives it. Tests call this themselves, so that one of them can
        // use the SDK before it is started.
        QORConfiguration configuration = host.configuration();
        configuration.requestTimeout = 20;
        host.sdk->initialize(configuration);
        return *host.sdk;
    }

    // Sets no id, so tests take `spot.id` from the built value when they look in the store. Each
    // takes a placement of its own.
    static QORAdSpot spotOf(QORAdType type, std::string placement) {
        return QORAdSpot::Builder().setMediaSiteId(std::move(placement)).setAdType(type).build();
    }

    // What a completion saw: the result, the spot's stored ad at that moment and its thread.
    struct Completed {
        QORUnifiedLoadResult result;
        // Empty when the store held nothing for the spot at that moment.
        std::optional<QORLoadedAd> stored;
        std::thread::id thread;
        bool onMain = false;
    };
    // Builds a completion that looks into the store while it runs. Looking after the wait would
    // not show whether the ad was stored before or after the completion was called. The spot id is
    // copied because the closure is run later by the load.
    static QORSdk::UnifiedLoadCompletion recording(Received<Completed>& received, const std::string& spotId) {
        return [callback = received.callback(), spotId](const QORUnifiedLoadResult& result) {
            callback(Completed{.result = result,
                               .stored = QORSdk::getPreloadedAdStatic(spotId),
                               .thread = std::this_thread::get_id(),
                               .onMain = platform::MainLoop::isMainThread()});
        };
    }
    // Waits for the first completion and then checks that there was exactly one, so a load that
    // has completed twice by then fails here.
    static Completed waitOne(const Received<Completed>& received) {
        EXPECT_TRUE(received.waitFor(1));
        EXPECT_EQ(received.count(), 1u);
        return received.first();
    }

    // Constructed before SetUp and destroyed after TearDown, so the SDK and its ad service are
    // there for the whole test.
    SdkTestHost host;
};

TEST_F(QORSdkUnifiedLoadTest, TheDelegateHearsBeforeTheStoreHoldsTheNewAdAndTheCompletionAfter) {
    QORSdk& sdk = started();
    const QORAdSpot spot = spotOf(QORAdType::native, "ms-order");
    const QORLoadedAd previous = unifiedNativeAd("previous", 1);
    // Puts a recognisable ad under the spot first. Without it, an empty store inside the delegate
    // would show less: now the earlier ad must still be there, neither replaced nor removed.
    QORSdk::storePreloadedAd(spot.id, previous);

    auto heard = std::make_shared<UnifiedHeard>();
    auto delegate = std::make_shared<RecordingUnifiedDelegate>(heard);
    std::optional<QORLoadedAd> storedInDelegate;
    std::thread::id delegateThread;
    // The captures by reference hold because waitOne returns after the completion has run, and the
    // completion comes after this hook on the same thread. The locals are therefore written before
    // they are read below.
    delegate->onDidLoad = [&](const QORUnifiedLoadResult&) {
        storedInDelegate = QORSdk::getPreloadedAdStatic(spot.id);
        delegateThread = std::this_thread::get_id();
    };
    Received<Completed> received;
    sdk.loadAd(spot, delegate, recording(received, spot.id));
    const Completed completed = waitOne(received);

    ASSERT_TRUE(completed.result.isSuccess()) << toString(completed.result.state);
    EXPECT_EQ(completed.result.adType, QORAdType::native);
    ASSERT_FALSE(heard->all().empty());
    // Only the last entry is fixed, since events such as a bid may come before the load.
    EXPECT_EQ(heard->all().back(), "didLoad success");
    // Would be the new ad if the store step ran ahead of the delegate.
    EXPECT_EQ(storedInDelegate, previous) << "inside adDidLoad the spot still holds the earlier ad";
    EXPECT_EQ(completed.stored, completed.result.loadedAd) << "the completion finds the new one";
    EXPECT_EQ(delegateThread, completed.thread) << "delegate, store and completion on one thread";
    EXPECT_FALSE(completed.onMain) << "a load ends on the SDK's threads, with no hop to the main thread";
}

// Checks, form by form, the ad type that goes out in the request, the type of the result, and that
// a forced type does not stick to the spot.
TEST_F(QORSdkUnifiedLoadTest, EachSpotFormLoadsItsFormatAndLeavesTheSpot) {
    QORSdk& sdk = started();
    // Ad types 6, 7 and 9 are the ones the video, full-screen and draw rows request; they must
    // succeed, so each is given a video answer.
    host.service.setAdAnswer(6, host.service.videoFillHere());
    host.service.setAdAnswer(7, host.service.videoFillHere());
    host.service.setAdAnswer(9, host.service.videoFillHere());
    using Load = std::function<void(QORSdk&, const QORAdSpot&, std::weak_ptr<QORAdUnifiedDelegate>,
                                    QORSdk::UnifiedLoadCompletion)>;
    struct Case {
        const char* name;
        QORAdType spotType;
        Load load;
        std::int64_t requestedAdType;
        QORAdType resultAdType;
        // False where the row checks just the routing: the request and the result's type must be
        // right, but the load may end in any state.
        bool mustSucceed;
    };
    // Requested and resulting type can differ from the spot's: a draw spot goes out as 9 and comes
    // back as video, a custom spot goes out as 1 and comes back as native. The spot type is often
    // another than the form's, as with the splash spot loaded as banner, so that the forced type
    // is seen to win. Half of the rows use the overload with a delegate, the others the one
    // without.
    const std::vector<Case> cases = {
        {"loadBannerAd of a splash spot", QORAdType::splash,
         [](auto& s, auto& spot, auto d, auto c) { s.loadBannerAd(spot, d, c); }, 3, QORAdType::banner, false},
        {"loadFullScreenVideoAd", QORAdType::native,
         [](auto& s, auto& spot, auto, auto c) { s.loadFullScreenVideoAd(spot, c); }, 7, QORAdType::fullScreenVideo,
         true},
        {"loadAd of a draw spot", QORAdType::draw, [](auto& s, auto& spot, auto d, auto c) { s.loadAd(spot, d, c); }, 9,
         QORAdType::video, true},
        {"loadAd of a video spot", QORAdType::video, [](auto& s, auto& spot, auto, auto c) { s.loadAd(spot, c); }, 6,
         QORAdType::video, true},
        {"loadAd of a custom spot", QORAdType::custom, [](auto& s, auto& spot, auto, auto c) { s.loadAd(spot, c); }, 1,
         QORAdType::native, true},
        {"preLoadNativeExpressAd of a banner spot", QORAdType::banner,
         [](auto& s, auto& spot, auto d, auto c) { s.preLoadNativeExpressAd(spot, d, c); }, 1, QORAdType::native, true},
        {"loadPosterAd", QORAdType::native, [](auto& s, auto& spot, auto, auto c) { s.loadPosterAd(spot, c); }, 8,
         QORAdType::poster, true},
        {"loadInterstitialAd", QORAdType::native,
         [](auto& s, auto& spot, auto d, auto c) { s.loadInterstitialAd(spot, d, c); }, 5, QORAdType::interstitial,
         false},
        {"loadRewardVideoAd", QORAdType::native,
         [](auto& s, auto& spot, auto, auto c) { s.loadRewardVideoAd(spot, c); }, 4, QORAdType::rewardedVideo, false},
        {"preLoadSplashAd", QORAdType::native,
         [](auto& s, auto& spot, auto d, auto c) { s.preLoadSplashAd(spot, d, c); }, 2, QORAdType::splash, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row number gives each row its own placement: "ms-form-0", "ms-form-1" and so on.
        const QORAdSpot spot = spotOf(c.spotType, "ms-form-" + std::to_string(row++));
        auto delegate = std::make_shared<RecordingUnifiedDelegate>(std::make_shared<UnifiedHeard>());
        // The host's counter runs on across rows, so each row compares with its value just before
        // the load: one more means one request and no second try.
        const std::size_t requestsBefore = host.adRequestCount();
        Received<Completed> received;
        c.load(sdk, spot, delegate, recording(received, spot.id));
        const Completed completed = waitOne(received);

        ASSERT_EQ(host.adRequestCount(), requestsBefore + 1);
        // The last body belongs to this row, since the count has just shown that one request was
        // added.
        EXPECT_EQ(EmbeddedAdService::adTypeOf(host.adRequestBodies().back()), c.requestedAdType);
        EXPECT_EQ(completed.result.adType, c.resultAdType);
        if (c.mustSucceed) {
            EXPECT_TRUE(completed.result.isSuccess()) << toString(completed.result.state);
        }
        // Rows that need not succeed are still held to this if an ad arrives: it must have the
        // form's type and be the one the completion found in the store.
        if (completed.result.loadedAd) {
            EXPECT_EQ(completed.result.loadedAd->adType(), c.resultAdType);
            EXPECT_EQ(completed.stored, completed.result.loadedAd);
        }
        EXPECT_EQ(spot.adType, c.spotType);
        // A context made without a forced type must still equal one made for the original type.
        // After loadBannerAd, for example, the splash spot has to give a splash context again.
        EXPECT_EQ(spot.makeLoadContext().adType(), spot.makeLoadContext(c.spotType).adType());
    }
}

TEST_F(QORSdkUnifiedLoadTest, ALoadThatDoesNotSucceedLeavesTheStoredAd) {
    QORSdk& sdk = started();
    struct Case {
        const char* name;
        EmbeddedAdService::Fixture answer;
        QORAdLoadState state;
        std::string heard;
    };
    // The two ways of not succeeding reach the delegate differently: a server error carries an
    // error and is heard as a failure, while no fill has none and is heard as a load with that
    // state.
    const Case cases[] = {
        {"server error", EmbeddedAdService::Fixture::serverError, QORAdLoadState::failed, "didFail native"},
        {"no fill", EmbeddedAdService::Fixture::noFill, QORAdLoadState::noFill, "didLoad noFill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 1 is what a native spot requests, so this answer is the one the load below
        // receives.
        host.service.setAdAnswer(1, EmbeddedAdService::answer(c.answer));
        const QORAdSpot spot = spotOf(QORAdType::native, std::string("ms-keep-") + c.name);
        const QORLoadedAd previous = unifiedNativeAd("previous", 1);
        QORSdk::storePreloadedAd(spot.id, previous);
        auto heard = std::make_shared<UnifiedHeard>();
        auto delegate = std::make_shared<RecordingUnifiedDelegate>(heard);
        Received<Completed> received;
        sdk.loadAd(spot, delegate, recording(received, spot.id));
        const Completed completed = waitOne(received);
        EXPECT_EQ(completed.result.state, c.state);
        // The earlier ad must be neither replaced nor cleared, which is the state check in
        // completeAdSpotLoad at work.
        EXPECT_EQ(completed.stored, previous);
        // Compares the whole record, so a bid event or a second call would fail too.
        EXPECT_EQ(heard->all(), std::vector<std::string>{c.heard});
    }
}

TEST_F(QORSdkUnifiedLoadTest, ADelegateReleasedDuringTheLoadHearsNothingButTheAdIsStored) {
    QORSdk& sdk = started();
    const QORAdSpot spot = spotOf(QORAdType::native, "ms-released");
    auto heard = std::make_shared<UnifiedHeard>();
    auto delegate = std::make_shared<RecordingUnifiedDelegate>(heard);
    // Has to come before the load: with the answer held back, the delegate can be released while
    // the load is certain to be under way.
    host.holdAds();
    Received<Completed> received;
    sdk.loadAd(spot, delegate, recording(received, spot.id));
    // Waits until the request has reached the service, running the main loop meanwhile, so that
    // the release below falls in the middle of the load and not before it.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return host.adRequestCount() >= 1; }, 20));
    // Drops the last owner. The SDK kept a weak reference, so the delegate is destroyed here,
    // before any answer is let through.
    delegate.reset();
    host.releaseAds();
    const Completed completed = waitOne(received);
    ASSERT_TRUE(completed.result.isSuccess());
    // Storing does not depend on the delegate: the completion step runs whether or not anyone was
    // told.
    EXPECT_EQ(completed.stored, completed.result.loadedAd);
    // `heard` has its own owner in the test, so it can still be read after the delegate is gone.
    EXPECT_TRUE(heard->all().empty());
}

TEST_F(QORSdkUnifiedLoadTest, ContextLoadsBeforeStartUpCompleteOnceWithTheirFormat) {
    // Takes the SDK straight from the host and does not call started(), so each load meets an SDK
    // that was never initialized.
    QORSdk& sdk = *host.sdk;
    QORAdSpot spot = spotOf(QORAdType::native, "ms-early");
    // One format for each branch of loadAdObject, so all eight routes are tried.
    const QORAdType formats[] = {QORAdType::splash,          QORAdType::interstitial, QORAdType::rewardedVideo,
                                 QORAdType::banner,          QORAdType::native,       QORAdType::video,
                                 QORAdType::fullScreenVideo, QORAdType::poster};
    for (QORAdType format : formats) {
        SCOPED_TRACE(toString(format));
        auto heard = std::make_shared<UnifiedHeard>();
        auto delegate = std::make_shared<RecordingUnifiedDelegate>(heard);
        Received<QORUnifiedLoadResult> received;
        sdk.loadAdObject(spot.makeLoadContext(format), delegate, received.callback());
        // No wait is needed: the refusal arrives before loadAdObject returns, on the calling
        // thread.
        ASSERT_EQ(received.count(), 1u) << "refused on the calling thread";
        const QORUnifiedLoadResult result = received.first();
        EXPECT_EQ(result.adType, format);
        EXPECT_FALSE(result.loadedAd);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(heard->all(), std::vector<std::string>{"didFail " + std::string(toString(format))});
        // Even a refused load gets both ids, so the host can name it in a report.
        EXPECT_FALSE(result.requestId.empty());
        EXPECT_FALSE(result.traceId.empty());
        // Two kinds of refusal exist. Splash, interstitial, rewarded video and banner report the
        // state sdkNotInitialized; native, video, full-screen video and poster report the plain
        // state failed, with configurationMissing as the error code.
        const bool loaderBacked = format == QORAdType::splash || format == QORAdType::interstitial ||
                                  format == QORAdType::rewardedVideo || format == QORAdType::banner;
        if (loaderBacked) {
            // The typed load's own refusal, converted.
            EXPECT_EQ(result.state, QORAdLoadState::sdkNotInitialized);
            EXPECT_EQ(result.error->debugDescription, "sdk not initialized");
        } else {
            EXPECT_EQ(result.state, QORAdLoadState::failed);
            EXPECT_EQ(result.error->code, QORErrorCode::configurationMissing);
        }
    }
    // Refused means that nothing was sent: after eight loads the service has still seen no
    // request.
    EXPECT_EQ(host.adRequestCount(), 0u);
}

TEST_F(QORSdkUnifiedLoadTest, NativeAndVideoContextLoadsRunThePipelineUnderTheResultsIds) {
    // Created before the SDK starts, so that the lines of both loads are captured.
    testkit::LogCapture logs;
    QORSdk& sdk = started();
    host.service.setAdAnswer(6, host.service.videoFillHere());
    for (QORAdType format : {QORAdType::native, QORAdType::video}) {
        SCOPED_TRACE(toString(format));
        const QORAdSpot spot = spotOf(format, "ms-ids-" + std::string(toString(format)));
        Received<QORUnifiedLoadResult> received;
        // Uses the form without a delegate and no forced type, so the spot's own type picks the
        // native or the video branch.
        sdk.loadAdObject(spot.makeLoadContext(), received.callback());
        ASSERT_TRUE(received.waitFor(1));
        const QORUnifiedLoadResult result = received.first();
        ASSERT_TRUE(result.isSuccess()) << toString(result.state);
        // The pipeline's own record of the load (its total-time metric) names the same pair.
        bool found = false;
        for (const std::string& line : logs.lines()) {
            if (line.find("metric stage=load_total") == std::string::npos) continue;
            // The log holds the lines of both formats by the second round, so the placement picks
            // out this round's. The closing bracket is part of the search text, so a longer
            // placement with the same beginning does not match.
            if (line.find("placement=" + spot.mediaSiteId + "]") == std::string::npos) continue;
            found = true;
            // Both ids must stand side by side in this order. They match because loadAdObject
            // hands one context to the pipeline and copies its ids for the result.
            EXPECT_NE(line.find("[trace=" + result.traceId + "][req=" + result.requestId + "]"), std::string::npos)
                << line;
        }
        // Without this the test would pass if no metric line was found at all, as the loop would
        // then check nothing.
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace qor
