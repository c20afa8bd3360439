/*
 * Drives the adapter as a host would: gives it data, a supplier and a listener, loads, shows,
 * reports events and destroys it, then checks the state, the last error and the exact order of
 * what the listener heard. A recorder turns each callback into a text line, and taking the lines
 * empties the list, so an expectation covers just the calls since the previous one. Further tests
 * cover callbacks that re-enter the adapter, a released listener, a subclass replacing a step, and
 * threads sharing one adapter.
 */
#include "qor/compat/QORAPIAdAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qor/platform/text/Uuid.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {
namespace {

using platform::JsonObject;
using platform::JsonValue;
using Lines = std::vector<std::string>;

JsonObject apiAdapterData(std::string_view json) {
    auto parsed = JsonValue::parse(json);
    EXPECT_TRUE(parsed && parsed->ifObject()) << json;
    // Bad text has already failed the test above; returning an empty object lets the caller go on
    // without dereferencing a missing value.
    return parsed && parsed->ifObject() ? *parsed->ifObject() : JsonObject();
}

const JsonObject& apiAdapterImageAd() {
    // A function-local static is built on first use, so a parse failure is reported inside a
    // running test and not during program start-up.
    static const JsonObject data = apiAdapterData(R"({"id": "bid-1", "images": ["https://img/1.jpg"]})");
    return data;
}

const JsonObject& apiAdapterVideoAd() {
    // The URL is padded with spaces, and the loads below still accept it as video material.
    static const JsonObject data = apiAdapterData(R"({"id": "bid-v", "videoUrl": " https://v/1.mp4 "})");
    return data;
}

// Writes what it hears as lines: "load <bidId>", "fail <message>", "event <kind>"; may run a step on each call.
class APIAdapterRecorder : public QORAPIAdAdapterEventListener {
public:
    void adapterDidLoad(QORAPIAdAdapter& adapter, const QORLoadedAd& ad) override {
        lines.push_back("load " + ad.bidId());
        // Runs after the line is written, so a step can read lines.back() to learn which call it
        // is in.
        if (onCall) onCall(adapter);
    }
    void adapterDidFail(QORAPIAdAdapter& adapter, const QORError& error) override {
        lines.push_back("fail " + error.userDescription);
        errors.push_back(error);
        if (onCall) onCall(adapter);
    }
    void adapterDidReceiveEvent(QORAPIAdAdapter& adapter, const QORAdEvent& event) override {
        lines.push_back("event " + std::string(toString(event.kind)));
        events.push_back(event);
        if (onCall) onCall(adapter);
    }

    // Empties only the lines; errors and events keep growing through a test, so indexes into
    // events count from its first event.
    Lines take() { return std::exchange(lines, {}); }

    Lines lines;
    std::vector<QORError> errors;
    std::vector<QORAdEvent> events;
    std::function<void(QORAPIAdAdapter&)> onCall;
};

struct QORAPIAdAdapterTest : ::testing::Test {
    template <class Adapter>
    std::shared_ptr<Adapter> make(std::optional<JsonObject> data) {
        auto adapter = std::make_shared<Adapter>(nullptr, nullptr);
        adapter->setAdEventListener(recorder);
        // Without data setAdData is not called at all. That differs from passing an empty object,
        // which counts as the adapter's own data and hides the supplier's.
        if (data) adapter->setAdData(std::move(*data));
        return adapter;
    }

    // The only lasting strong reference to the recorder: adapters hold it weakly, so resetting
    // this pointer ends the listening.
    std::shared_ptr<APIAdapterRecorder> recorder = std::make_shared<APIAdapterRecorder>();
};

TEST_F(QORAPIAdAdapterTest, FormatsFixTheirTypeAndMaterial) {
    struct Case {
        std::shared_ptr<QORAPIAdAdapter> adapter;
        QORAdType type;
        QORAPIAdapterMaterialRequirement requirement;
    };
    using M = QORAPIAdapterMaterialRequirement;
    // All seven are made without data, so the checks see only what each constructor fixes and the
    // initial state.
    const Case cases[] = {
        {make<APISplashAdapter>(std::nullopt), QORAdType::splash, M::imageOrVideo},
        {make<APIInterstitialAdapter>(std::nullopt), QORAdType::interstitial, M::imageOrVideo},
        {make<APIRewardVideoAdapter>(std::nullopt), QORAdType::rewardedVideo, M::videoOnly},
        {make<APIBannerAdapter>(std::nullopt), QORAdType::banner, M::imageOrVideo},
        {make<APINativeExpressAdapter>(std::nullopt), QORAdType::native, M::imageOrVideo},
        {make<APIFullVideoAdapter>(std::nullopt), QORAdType::fullScreenVideo, M::videoOnly},
        {make<APIPosterAdapter>(std::nullopt), QORAdType::poster, M::imageOnly},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.adapter->getAdType(), c.type);
        EXPECT_EQ(c.adapter->getMaterialRequirement(), c.requirement);
        EXPECT_EQ(c.adapter->getState(), QORAPIAdapterState::idle);
        EXPECT_FALSE(c.adapter->isReady());
    }
    EXPECT_EQ(fromString<QORAPIAdapterState>("showing"), QORAPIAdapterState::showing);
    // Names are matched with exact case, so the capital S gives nothing.
    EXPECT_EQ(fromString<QORAPIAdapterState>("Showing"), std::nullopt);
    EXPECT_EQ(fromString<QORAPIAdapterMaterialRequirement>("videoOnly"), M::videoOnly);

    // The host's objects come back as they were given.
    auto host = std::make_shared<std::string>("activity");
    APIPosterAdapter poster(platform::JsonOpaque(host), JsonValue(JsonObject{{"k", 1}}));
    // Compares shared pointers, so the same object has to come back, not an equal copy; the
    // setting below is compared by value.
    EXPECT_EQ(poster.getActivity().asOpaque<std::string>(), host);
    EXPECT_EQ(poster.getSetting(), JsonValue(JsonObject{{"k", 1}}));
}

TEST_F(QORAPIAdAdapterTest, MaterialMismatchesNameTheRequirement) {
    struct Case {
        std::shared_ptr<QORAPIAdAdapter> adapter;
        std::string message;
    };
    // Each row lacks what its format needs: the poster gets only a video, the two video formats
    // only an image, and the splash only a title, which is neither.
    const Case cases[] = {
        {make<APIPosterAdapter>(apiAdapterVideoAd()), "api adapter material does not match imageOnly"},
        {make<APIRewardVideoAdapter>(apiAdapterImageAd()), "api adapter material does not match videoOnly"},
        {make<APIFullVideoAdapter>(apiAdapterImageAd()), "api adapter material does not match videoOnly"},
        {make<APISplashAdapter>(apiAdapterData(R"({"title": "t"})")),
         "api adapter material does not match imageOrVideo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.adapter->loadAd(), std::nullopt);
        EXPECT_EQ(c.adapter->getState(), QORAPIAdapterState::failed);
        // The four adapters share one recorder, so taking the lines in each pass keeps a row from
        // seeing the failures before it.
        EXPECT_EQ(recorder->take(), Lines{"fail " + c.message});
        const QORError error = *c.adapter->getLastError();
        EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
        EXPECT_EQ(error.userDescription, c.message);
        EXPECT_EQ(error.debugDescription, c.message);
        EXPECT_EQ(error.context.module, QORErrorModule::ad);
        EXPECT_EQ(error.context.operation, "androidAPIAdapter");
        EXPECT_EQ(error.errorDomain, QORErrorDomain::render);
        EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(error.errorStage, QORErrorStage::render);
    }
}

TEST_F(QORAPIAdAdapterTest, EmptyDataAndUnbuildableModelsFail) {
    // Absent data and an empty object end in the same error, since doLoadAD tests for both before
    // it looks at the material.
    for (std::optional<JsonObject> data : {std::optional<JsonObject>(), std::optional<JsonObject>(JsonObject{})}) {
        auto adapter = make<APINativeExpressAdapter>(data);
        EXPECT_EQ(adapter->loadAd(), std::nullopt);
        EXPECT_EQ(recorder->take(), Lines{"fail api adapter ad data is empty"});
    }
    // The material is there, but no model exists for the format.
    QORAPIAdAdapter draw(nullptr, nullptr, QORAdType::draw, QORAPIAdapterMaterialRequirement::imageOrVideo);
    draw.setAdEventListener(recorder);
    draw.setAdData(apiAdapterImageAd());
    EXPECT_EQ(draw.loadAd(), std::nullopt);
    EXPECT_EQ(recorder->take(), Lines{"fail api adapter failed to build draw model"});
}

TEST_F(QORAPIAdAdapterTest, LoadSucceedsAndEveryLoadBuildsAfresh) {
    auto adapter = make<APIRewardVideoAdapter>(apiAdapterVideoAd());
    const auto ad = adapter->loadAd();
    ASSERT_TRUE(ad);
    // The bid id in the line comes from the id field of the ad data.
    EXPECT_EQ(recorder->take(), Lines{"load bid-v"});
    EXPECT_TRUE(adapter->isReady());
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::loaded);
    EXPECT_EQ(adapter->getLoadedAd(), ad);
    EXPECT_EQ(adapter->getLastError(), std::nullopt);

    // A failure clears the loaded ad; corrected data loads again and clears the error.
    adapter->setAdData(apiAdapterImageAd());
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::idle);
    // The old ad has to go with the old data, or a show would present the previous bid without
    // loading.
    EXPECT_EQ(adapter->getLoadedAd(), std::nullopt);
    // The image ad lacks the video this format needs, so this load leaves an error behind for the
    // next setAdData to clear.
    EXPECT_FALSE(adapter->loadAd());
    EXPECT_EQ(adapter->getLoadedAd(), std::nullopt);
    adapter->setAdData(apiAdapterVideoAd());
    // Cleared by setAdData itself, before another load has succeeded.
    EXPECT_EQ(adapter->getLastError(), std::nullopt);
    EXPECT_TRUE(adapter->loadAd());
    EXPECT_EQ(recorder->take(), (Lines{"fail api adapter material does not match videoOnly", "load bid-v"}));
}

TEST_F(QORAPIAdAdapterTest, AnAdapterWithoutDataReadsTheSuppliers) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setAdvJsonData(apiAdapterImageAd());
    auto adapter = make<APIPosterAdapter>(std::nullopt);
    adapter->setSdkSupplier(supplier);
    EXPECT_EQ(adapter->getSdkSupplier(), supplier);
    // The adapter has no data of its own, so the getter falls back to the supplier's, the same
    // data a load would use.
    EXPECT_EQ(adapter->getAdData(), apiAdapterImageAd());
    EXPECT_TRUE(adapter->loadAd());
    // Data set on the adapter wins over the supplier's.
    adapter->setAdData(apiAdapterData(R"({"id": "own", "image": "https://img/own"})"));
    // The singular image key is enough for a poster, and the id shows that the supplier's bid-1
    // was not used.
    EXPECT_EQ(adapter->loadAd()->bidId(), "own");
}

TEST_F(QORAPIAdAdapterTest, ShowLoadsFirstAndExposesOnce) {
    auto adapter = make<APIFullVideoAdapter>(apiAdapterVideoAd());
    EXPECT_TRUE(adapter->showAd());
    // The load line comes first because doShowAD finishes the load, callback included, before it
    // sets the showing state.
    EXPECT_EQ(recorder->take(), (Lines{"load bid-v", "event shown", "event videoCached", "event exposed"}));
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::showing);
    // The ad is still held here; it is the state that makes isReady false.
    EXPECT_FALSE(adapter->isReady());

    EXPECT_TRUE(adapter->showAd());
    // The held ad is reused, so there is no load line, and exposed is missing because the first
    // show left its mark set.
    EXPECT_EQ(recorder->take(), (Lines{"event shown", "event videoCached"}));
    adapter->handleExposure();
    EXPECT_TRUE(recorder->take().empty());

    // A new load may be exposed again.
    EXPECT_TRUE(adapter->loadAd());
    // The successful load cleared the mark, so the exposure gets through even with no show in
    // between.
    adapter->handleExposure();
    EXPECT_EQ(recorder->take(), (Lines{"load bid-v", "event exposed"}));

    // An image ad is shown without the cached event; a failed load shows nothing.
    auto poster = make<APIPosterAdapter>(apiAdapterImageAd());
    EXPECT_TRUE(poster->showAd());
    EXPECT_EQ(recorder->take(), (Lines{"load bid-1", "event shown", "event exposed"}));
    auto empty = make<APIPosterAdapter>(JsonObject{});
    EXPECT_FALSE(empty->showAd());
    EXPECT_EQ(recorder->take(), Lines{"fail api adapter ad data is empty"});
}

TEST_F(QORAPIAdAdapterTest, EventReportsSendTheirEventsInOrder) {
    auto adapter = make<APIRewardVideoAdapter>(std::nullopt);
    // An idle adapter passes events on too.
    adapter->handleClick(platform::ui::Point{3, 4});
    adapter->handleClick(std::nullopt);
    adapter->handleClose();
    adapter->handleCached();
    adapter->handleVideoStarted();
    adapter->handleVideoComplete();
    adapter->handleVideoSkipped();
    // Seven calls give nine lines, since completing and skipping a video send two events each.
    EXPECT_EQ(recorder->take(),
              (Lines{"event clicked", "event clicked", "event closed", "event videoCached", "event videoStarted",
                     "event videoCompleted", "event finished", "event videoSkipped", "event skipped"}));
    EXPECT_EQ(recorder->events[0].point, (platform::ui::Point{3, 4}));
    EXPECT_EQ(recorder->events[1].point, std::nullopt);
    // Index 6 is the finished event, sent right after videoCompleted at index 5.
    EXPECT_EQ(recorder->events[6].reason, "videoCompleted");
    // Exposure needs a loaded ad.
    adapter->handleExposure();
    EXPECT_TRUE(recorder->take().empty());
}

TEST_F(QORAPIAdAdapterTest, RewardsDefaultToTheHeldAd) {
    auto adapter = make<APIRewardVideoAdapter>(std::nullopt);
    adapter->handleReward(std::nullopt);
    ASSERT_EQ(recorder->events.size(), 1u);
    const QORRewardedInfo fresh = *recorder->events[0].reward;
    ASSERT_TRUE(platform::Uuid::parse(fresh.rewardId));
    // Parsing the id and printing it in lower case must give the same text, which checks the form
    // of a random value that cannot be known in advance.
    EXPECT_EQ(fresh.rewardId, platform::Uuid::parse(fresh.rewardId)->lowerString());
    EXPECT_EQ(fresh.rewardName, "reward");
    EXPECT_EQ(fresh.rewardAmount, 1);
    EXPECT_EQ(fresh.rewardMetadata, std::nullopt);

    adapter->setAdData(apiAdapterVideoAd());
    ASSERT_TRUE(adapter->loadAd());
    adapter->handleReward(std::nullopt);
    // With an ad held, its bid id takes the place of the random one, so the whole reward can be
    // compared.
    EXPECT_EQ(recorder->events.back().reward,
              (QORRewardedInfo{
                  .rewardId = "bid-v", .rewardName = "reward", .rewardAmount = 1, .rewardMetadata = std::nullopt}));
    const QORRewardedInfo given{.rewardId = "r", .rewardName = "coins", .rewardAmount = 10, .rewardMetadata = "meta"};
    adapter->handleReward(given);
    // A reward that is passed in goes through whole: the held ad's bid id does not replace "r".
    EXPECT_EQ(recorder->events.back().reward, given);
}

TEST_F(QORAPIAdAdapterTest, DestroyRefusesOnceThenServesTheSuppliersData) {
    auto supplier = std::make_shared<SdkSupplier>();
    supplier->setAdvJsonData(apiAdapterImageAd());
    // The adapter's data has the id own and the supplier's has bid-1, so the id of a loaded ad
    // tells which source was read.
    auto adapter = make<APINativeExpressAdapter>(apiAdapterData(R"({"id": "own", "image": "https://img/own"})"));
    adapter->setSdkSupplier(supplier);
    ASSERT_TRUE(adapter->loadAd());
    recorder->take();

    adapter->destroy();
    EXPECT_EQ(recorder->take(), Lines{"event destroyed"});
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::destroyed);
    EXPECT_EQ(adapter->getLoadedAd(), std::nullopt);
    // destroy dropped the adapter's own data but kept the supplier, so the fallback now shows
    // through.
    EXPECT_EQ(adapter->getAdData(), apiAdapterImageAd());
    // This click and the exposure after it must reach nobody: the state is destroyed and the
    // listener was let go. The check near the end that the first recorder is still empty depends
    // on it.
    adapter->handleClick(std::nullopt);
    adapter->handleExposure();

    // The listener is gone: a new one hears what follows.
    auto later = std::make_shared<APIAdapterRecorder>();
    adapter->setAdEventListener(later);
    EXPECT_EQ(adapter->loadAd(), std::nullopt);
    const QORError refused = *adapter->getLastError();
    EXPECT_EQ(refused.code, QORErrorCode::lifecycleReleased);
    EXPECT_EQ(refused.userDescription, "adapter destroyed");
    EXPECT_EQ(refused.errorLevel, QORErrorLevel::warning);
    EXPECT_EQ(refused.errorStage, QORErrorStage::lifecycle);
    EXPECT_EQ(refused.errorDomain, QORErrorDomain::render);
    // The refusal itself replaced destroyed with failed, and that lets the next load run on the
    // supplier's image.
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::failed);
    const auto second = adapter->loadAd();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bidId(), "bid-1");
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::loaded);
    EXPECT_EQ(later->take(), (Lines{"fail adapter destroyed", "load bid-1"}));
    EXPECT_TRUE(recorder->take().empty());

    // Without a supplier nothing is left after destroy, and a show is refused the same way.
    auto alone = make<APIPosterAdapter>(apiAdapterImageAd());
    alone->destroy();
    EXPECT_EQ(alone->getAdData(), std::nullopt);
    // No ad is held after destroy, so the show tries a load first and is refused there, before any
    // shown event.
    EXPECT_FALSE(alone->showAd());
    EXPECT_EQ(alone->getLastError()->code, QORErrorCode::lifecycleReleased);
}

TEST_F(QORAPIAdAdapterTest, OutcomeReportsFromOutside) {
    auto adapter = make<APIPosterAdapter>(apiAdapterImageAd());
    adapter->handleSucceed(std::nullopt);
    // Data was set but never loaded, so there is no held ad to fall back on and the reported
    // success becomes a failure.
    EXPECT_EQ(recorder->take(), Lines{"fail api adapter success without loaded ad"});

    const auto ad = adapter->loadAd();
    adapter->handleSucceed(std::nullopt);
    // The second line is the held ad reported again; the data is not read a second time.
    EXPECT_EQ(recorder->take(), (Lines{"load bid-1", "load bid-1"}));
    EXPECT_EQ(adapter->getLoadedAd(), ad);

    adapter->handleFailed("40020", "no fill from platform");
    const QORError error = *adapter->getLastError();
    EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(error.userDescription, "no fill from platform");
    EXPECT_EQ(error.debugDescription, "no fill from platform");
    // Searches the error's full text, so the outside code would be noticed in whatever part of it
    // the description prints.
    EXPECT_EQ(error.description().find("40020"), std::string::npos);
    EXPECT_EQ(adapter->getLoadedAd(), std::nullopt);
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::failed);

    // An ad reported from outside is held, also after destroy.
    adapter->destroy();
    // The test's own copy of the ad outlived destroy. Handing it in makes the adapter loaded
    // again, although its listener slot stays empty.
    adapter->handleSucceed(*ad);
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::loaded);
    EXPECT_TRUE(adapter->isReady());
}

TEST_F(QORAPIAdAdapterTest, AListenerMayCallBackIntoTheAdapter) {
    auto adapter = make<APIPosterAdapter>(apiAdapterImageAd());
    Lines seen;
    recorder->onCall = [&](QORAPIAdAdapter& self) {
        // getState takes the adapter's mutex, so even this line would hang if the listener were
        // called with the lock held.
        seen.push_back(std::string(toString(self.getState())));
        // Showing from inside the load callback: the adapter's lock is not held here.
        if (recorder->lines.back() == "load bid-1" && seen.size() == 1) {
            EXPECT_TRUE(self.showAd());
        }
    };
    EXPECT_TRUE(adapter->loadAd());
    EXPECT_EQ(recorder->take(), (Lines{"load bid-1", "event shown", "event exposed"}));
    // One state per callback: loaded during the load, then showing for both shown and exposed,
    // which are nested inside the load callback and so precede the return of loadAd.
    EXPECT_EQ(seen, (Lines{"loaded", "showing", "showing"}));
}

TEST_F(QORAPIAdAdapterTest, AReleasedListenerHearsNothing) {
    auto adapter = make<APIRewardVideoAdapter>(apiAdapterVideoAd());
    std::weak_ptr<APIAdapterRecorder> weak = recorder;
    recorder.reset();
    // Expiry proves that the adapter keeps no strong reference to its listener.
    EXPECT_TRUE(weak.expired());
    // With no listener left the show still loads, changes the state and returns true; only the
    // notifications fall away.
    EXPECT_TRUE(adapter->showAd());
    adapter->handleVideoComplete();
    adapter->handleReward(std::nullopt);
    adapter->destroy();
    EXPECT_EQ(adapter->getState(), QORAPIAdapterState::destroyed);
}

TEST_F(QORAPIAdAdapterTest, ASubclassMayReplaceAStep) {
    struct AlwaysImage : APIPosterAdapter {
        using APIPosterAdapter::APIPosterAdapter;
        // The ad data holds only a video, so both passing the imageOnly check and the image found
        // in the bid below have to come from this override.
        std::vector<std::string> extractImages(const JsonObject&) const override { return {"https://img/sub"}; }
    };
    auto adapter = std::make_shared<AlwaysImage>(nullptr, nullptr);
    adapter->setAdData(apiAdapterVideoAd());
    const auto ad = adapter->loadAd();
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->rawBid().images, std::vector<std::string>{"https://img/sub"});
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST(QORAPIAdAdapterConcurrencyTest, ThreadsSharingOneAdapterKeepItConsistent) {
    struct Counter : QORAPIAdAdapterEventListener {
        void adapterDidReceiveEvent(QORAPIAdAdapter&, const QORAdEvent& event) override {
            if (event.kind == QORAdEvent::Kind::exposed) ++exposed;
        }
        // Atomic because the listener runs on whichever thread made the call, outside the
        // adapter's lock.
        std::atomic<int> exposed{0};
    };
    auto counter = std::make_shared<Counter>();
    APIPosterAdapter adapter(nullptr, nullptr);
    adapter.setAdEventListener(counter);
    adapter.setAdData(apiAdapterImageAd());
    // Loaded once, before the threads start: each successful load clears the exposure mark, so
    // loads inside the loop would allow more than one exposure.
    ASSERT_TRUE(adapter.loadAd());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Two hundred shows in all, four threads times fifty, compete for the single mark.
                adapter.showAd();
                adapter.handleClick(std::nullopt);
                (void)adapter.getState();
            }
        });
    }
    // Joining first makes the counter final and keeps the threads from using the adapter after it
    // leaves scope.
    for (auto& thread : threads) thread.join();
    // However the shows interleave, one loaded ad is exposed once.
    EXPECT_EQ(counter->exposed.load(), 1);
    // Clicks do not touch the state and the ad stays held, so the adapter is left showing.
    EXPECT_EQ(adapter.getState(), QORAPIAdapterState::showing);
}

}  // namespace
}  // namespace qor
