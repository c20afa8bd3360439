/*
 * Checks how a preload manager keeps, adopts, expires and clears ads, mostly without a real load.
 * The fixture hands the manager a starter that only parks each load in a list; a test later ends a
 * parked load with finish, which stores a success before running its completion. Time comes from a
 * manual clock, so freshness windows are crossed by advancing it. Expected results are rebuilt
 * with the same helper functions and compared by value. Two tests at the end work differently: one
 * races two threads over a local store, the other runs the default load path against an embedded
 * ad service and the process-wide store.
 */
#include "qor/api/QORAdPreLoadManager.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <thread>
#include <vector>

#include "qor/api/QORAdSpot.h"
#include "qor/api/QORAdSpotSessionStore.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/core/QORSdk.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/runtime/Clock.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

// Two calls with the same bidId give equal ads, which is how the tests tell which ad is held:
// "old" against "new", for instance.
QORLoadedAd preloadTestAd(const std::string& bidId) {
    return QORLoadedAd(
        QORLoadedAd::Native{QORDisplayModelMapper::map(Bid::make({.id = bidId, .impid = "imp"}), std::nullopt)});
}

// Everything here is fixed or derived from bidId, so a second call rebuilds the expected result.
// The duration of 0.25 differs from the 0 that an answer from the store carries.
QORUnifiedLoadResult preloadLoadSuccess(const std::string& bidId) {
    QORUnifiedLoadResult result;
    result.state = QORAdLoadState::success;
    result.adType = QORAdType::native;
    result.requestId = "req-" + bidId;
    result.traceId = "trace-" + bidId;
    result.loadedAd = preloadTestAd(bidId);
    result.duration = 0.25;
    return result;
}

// Without a code the result is failed but carries no error, and debugText goes unused; the
// listener code test needs that shape.
QORUnifiedLoadResult preloadLoadFailure(std::optional<QORErrorCode> code, std::string debugText = "went wrong") {
    QORUnifiedLoadResult result;
    result.state = QORAdLoadState::failed;
    result.adType = QORAdType::native;
    result.requestId = "req-failed";
    result.traceId = "trace-failed";
    if (code) {
        QORErrorContext context;
        context.module = QORErrorModule::sdk;
        context.operation = "loadAd";
        result.error = QORError(*code, context, std::nullopt, std::move(debugText));
    }
    return result;
}

// Loads the test finishes itself, in the order it chooses, the way the SDK's context load would: a success is
// stored under the spot's id before the manager hears of it.
struct PendingPreload {
    // A copy, because the load ends long after the starter returned; finish stores a success under
    // its id.
    QORAdSpot spot;
    std::weak_ptr<QORAdUnifiedDelegate> delegate;
    // Running this is what ends the preload from the manager's point of view.
    QORAdPreLoadManager::Completion completion;
};

// Keeps every call in order, so a test can see both what arrived and that nothing arrived twice.
class RecordingListener : public QORPreLoadAdListener {
public:
    void onPreLoadSuccess(const std::any& loadedAd) override {
        // Throws std::bad_any_cast, and so fails the test, if the manager passes on anything but a
        // QORLoadedAd.
        successes.push_back(std::any_cast<QORLoadedAd>(loadedAd));
    }
    void onPreLoadFail(std::int64_t code, const std::string& message) override { failures.emplace_back(code, message); }
    std::vector<QORLoadedAd> successes;
    std::vector<std::pair<std::int64_t, std::string>> failures;
};

class QORAdPreLoadManagerTest : public ::testing::Test {
protected:
    // The starter never completes a load itself, so an id stays loading until the test calls
    // finish or interrupts it. It captures this, and runs only once a test starts a preload, when
    // all members exist.
    QORAdPreLoadManagerTest()
        : manager_(
              [this](QORSdk&, const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate> delegate,
                     QORAdPreLoadManager::Completion completion) {
                  pending_.push_back({spot, std::move(delegate), std::move(completion)});
              },
              store_) {}

    // Ends the index-th started load as the SDK would.
    void finish(std::size_t index, const QORUnifiedLoadResult& result) {
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_LT(index, pending_.size());
        // The reference holds only while pending_ does not grow, so a completion run from here
        // must not start another preload.
        PendingPreload& load = pending_[index];
        // Storing comes before the completion because the manager expects that order of any load
        // starter. A failed load leaves the store as it is.
        if (result.isSuccess()) store_.storeLoadedAd(load.spot.id, *result.loadedAd);
        load.completion(result);
    }

    // A completion that records every result it gets.
    QORAdPreLoadManager::Completion recorder(std::vector<QORUnifiedLoadResult>& results) {
        // Holds the vector by reference, so the vector must outlive the parked load. Results are
        // appended, which makes a second completion visible as a size of 2.
        return [&results](const QORUnifiedLoadResult& result) { results.push_back(result); };
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    // Must stay below clock_: members are built in declaration order, and this one takes the
    // finished clock.
    platform::ScopedClock scopedClock_{clock_};
    std::shared_ptr<QORSdk> sdk_ = QORSdk::make();
    QORAdSpotSessionStore store_;
    std::vector<PendingPreload> pending_;
    // Declared last, so it is built after the store it refers to and destroyed before it.
    QORAdPreLoadManager manager_;
};

// Walks the edge of the window: an age of exactly 1800 still counts as fresh, 1801 does not.
TEST_F(QORAdPreLoadManagerTest, ALoadedPreloadIsValidFor1800SecondsAndThenRemovedWithItsAd) {
    struct Case {
        double age;
        bool valid;
    };
    for (const Case& c : {Case{0, true}, Case{1800, true}, Case{1801, false}}) {
        SCOPED_TRACE(c.age);
        // The manager and store live through all cases, so the ad and the record are both dropped
        // here; otherwise an earlier case could answer the next preload.
        store_.removeAllForTesting();
        pending_.clear();
        manager_.clearPreLoadCache("spot");
        std::vector<QORUnifiedLoadResult> results;
        // The padded id must lead to the same record as the plain "spot" used in the lookups
        // below.
        manager_.preLoadAd(" spot\n", *sdk_, recorder(results));
        ASSERT_EQ(pending_.size(), 1u);
        finish(0, preloadLoadSuccess("b1"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], preloadLoadSuccess("b1"));  // handed on unchanged

        clock_->advance(c.age);
        EXPECT_EQ(manager_.isCacheValid("spot"), c.valid);
        // For the stale case this is the second look. Had the first dropped the record but left
        // the ad, this one would adopt the ad as newly found and answer true.
        EXPECT_EQ(manager_.isAdPreLoaded("  spot "), c.valid);
        EXPECT_EQ(manager_.getPreLoadedAdModel("spot").has_value(), c.valid);
        EXPECT_EQ(store_.hasLoadedAd("spot"), c.valid);
    }
}

// Covers both ways into adoption, the yes-or-no question and the fetch of the ad itself, each with
// an ad the manager has no record of.
TEST_F(QORAdPreLoadManagerTest, AnAdStoredByAPlainLoadIsAdoptedAndItsWindowStartsThen) {
    for (const bool byModel : {false, true}) {
        SCOPED_TRACE(byModel);
        store_.removeAllForTesting();
        store_.storeLoadedAd("plain", preloadTestAd("old"));
        clock_->advance(10'000);  // much older than the window: its age before adoption does not count
        if (byModel) {
            EXPECT_EQ(manager_.getPreLoadedAdModel("plain"), preloadTestAd("old"));
        } else {
            EXPECT_TRUE(manager_.isAdPreLoaded("plain"));
        }
        // Counted from the adoption, not from the storing: the ad is now 11,800 s old and still
        // valid.
        clock_->advance(1800);
        EXPECT_TRUE(manager_.isAdPreLoaded("plain"));
        // One second more ends the window. The look just before must therefore not have renewed
        // it.
        clock_->advance(1);
        EXPECT_FALSE(manager_.isAdPreLoaded("plain"));
        EXPECT_FALSE(store_.hasLoadedAd("plain"));
    }
    // Adoption works from the store alone and starts no load.
    EXPECT_TRUE(pending_.empty());
}

TEST_F(QORAdPreLoadManagerTest, APreloadOfAFreshAdAnswersAtOnceFromTheStore) {
    std::vector<QORUnifiedLoadResult> first;
    manager_.preLoadAd("spot", *sdk_, recorder(first));
    finish(0, preloadLoadSuccess("b1"));
    // Well inside the 1800 s window, so the next preload has to be answered from the store.
    clock_->advance(600);

    std::vector<QORUnifiedLoadResult> second;
    manager_.preLoadAd("spot", *sdk_, recorder(second));
    EXPECT_EQ(pending_.size(), 1u);  // no new load
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].state, QORAdLoadState::success);
    EXPECT_EQ(second[0].loadedAd, preloadTestAd("b1"));
    EXPECT_EQ(second[0].adType, QORAdType::native);
    // The answer is a new result around the stored ad, not a replay: the first load reported 0.25.
    EXPECT_EQ(second[0].duration, 0);
    EXPECT_FALSE(second[0].error.has_value());
    // The first load's id was "req-b1", with a hyphen, so this prefix shows that a new id was
    // made.
    EXPECT_TRUE(second[0].requestId.starts_with("req_"));
    EXPECT_EQ(second[0].traceId.size(), 32u);
}

TEST_F(QORAdPreLoadManagerTest, APreloadOfAnIdAlreadyLoadingFailsAtOnceAndTheFirstCompletesNormally) {
    testkit::LogCapture capture;
    std::vector<QORUnifiedLoadResult> first;
    std::vector<QORUnifiedLoadResult> second;
    QORAdSpot spot;
    spot.id = "spot-object";
    // Takes precedence over the spot's id and is trimmed, so the record's key is "ms".
    spot.mediaSiteId = " ms ";
    spot.adType = QORAdType::banner;
    manager_.preLoadAd(spot, *sdk_, {}, recorder(first));
    manager_.preLoadAd(spot, *sdk_, {}, recorder(second));

    ASSERT_EQ(pending_.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second[0].state, QORAdLoadState::failed);
    // The refusal reports the type of the spot that was asked for, not a default.
    EXPECT_EQ(second[0].adType, QORAdType::banner);
    ASSERT_TRUE(second[0].error.has_value());
    EXPECT_EQ(second[0].error->code, QORErrorCode::duplicateRequest);
    EXPECT_EQ(second[0].error->debugDescription, "preload ignored: adSpotId=ms is already loading");
    EXPECT_EQ(second[0].error->context.operation, "preLoadAd");
    EXPECT_EQ(second[0].error->context.requestId, second[0].requestId);
    EXPECT_TRUE(capture.anyLineContains("preload ignored: adSpotId=ms is already loading"));
    // duplicateRequest has no listener code of its own and falls into the catch-all.
    EXPECT_EQ(QORAdPreLoadManager::listenerCode(second[0]), QORPreLoadAdListener::kCodeOther);

    finish(0, preloadLoadSuccess("b1"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].isSuccess());
    // finish stored the ad under "spot-object", so this holds only if the manager also made the ad
    // available under its own key.
    EXPECT_TRUE(manager_.isAdPreLoaded("ms"));
    EXPECT_EQ(second.size(), 1u);
}

// Interrupts a running load in three ways and then lets it succeed or fail. The first caller must
// hear one cancellation each time, whatever the load itself reported.
TEST_F(QORAdPreLoadManagerTest, APreloadEndedAfterACancelClearOrReplacementCompletesCancelled) {
    enum class Interruption { cancel, clear, replace };
    struct Case {
        Interruption interruption;
        bool loadSucceeds;
    };
    const std::vector<Case> cases = {{Interruption::cancel, true},  {Interruption::cancel, false},
                                     {Interruption::clear, true},   {Interruption::clear, false},
                                     {Interruption::replace, true}, {Interruption::replace, false}};
    for (const Case& c : cases) {
        // Gives each case its own number: clear with a failing load is 1 * 2 + 0 = 2, replace with
        // a succeeding one 2 * 2 + 1 = 5.
        SCOPED_TRACE(static_cast<int>(c.interruption) * 2 + (c.loadSucceeds ? 1 : 0));
        // Only the store is emptied. A record left loaded by the previous case must not keep the
        // next preload from loading once its ad is gone.
        store_.removeAllForTesting();
        pending_.clear();
        auto listener = std::make_shared<RecordingListener>();
        manager_.preLoadAd(IgnoredContext{}, "spot", listener, *sdk_);
        ASSERT_EQ(pending_.size(), 1u);
        if (c.interruption == Interruption::clear) {
            manager_.clearPreLoadCache(" spot");
        } else {
            // A replacement starts with a cancel too, because a preload of an id that is still
            // loading would be refused as a duplicate.
            manager_.cancelPreLoad("spot ");
        }
        std::vector<QORUnifiedLoadResult> newer;
        if (c.interruption == Interruption::replace) {
            manager_.preLoadAd("spot", *sdk_, recorder(newer));
            ASSERT_EQ(pending_.size(), 2u);
        }

        // The interrupted load ends last but one in the replace cases, while the newer load is
        // still parked. Its success still puts "old" into the store.
        finish(0, c.loadSucceeds ? preloadLoadSuccess("old") : preloadLoadFailure(QORErrorCode::noFill));
        EXPECT_TRUE(listener->successes.empty());
        ASSERT_EQ(listener->failures.size(), 1u);
        // The text is the cancellation's own; the "went wrong" of a failed load does not get
        // through.
        EXPECT_EQ(listener->failures[0], std::make_pair(std::int64_t{-999}, std::string("load cancelled")));

        if (c.interruption == Interruption::replace) {
            // The end of the old load must neither complete the newer preload nor clear its
            // record.
            EXPECT_TRUE(newer.empty());
            finish(1, preloadLoadSuccess("new"));
            ASSERT_EQ(newer.size(), 1u);
            EXPECT_TRUE(newer[0].isSuccess());
            // The newer load's ad wins over the "old" one stored under the same id a moment
            // earlier.
            EXPECT_EQ(manager_.getPreLoadedAdModel("spot"), preloadTestAd("new"));
        } else {
            // What the load stored under the spot's id anyway is adopted by the next look.
            EXPECT_EQ(manager_.isAdPreLoaded("spot"), c.loadSucceeds);
        }
        EXPECT_EQ(listener->failures.size(), 1u);
    }
}

TEST_F(QORAdPreLoadManagerTest, AFailedLoadClearsTheRecordAndTheStoredAdBeforeItsCompletion) {
    std::vector<QORUnifiedLoadResult> results;
    // Starts as true, so the check below cannot pass unless the completion really ran and saw an
    // empty store.
    bool storedAtCompletion = true;
    manager_.preLoadAd("spot", *sdk_, [&](const QORUnifiedLoadResult& result) {
        // Read inside the completion, since afterwards it could not be told whether the ad went
        // before or after the caller was told.
        storedAtCompletion = store_.hasLoadedAd("spot");
        results.push_back(result);
    });
    ASSERT_EQ(pending_.size(), 1u);
    store_.storeLoadedAd("spot", preloadTestAd("plain"));  // a plain load stores meanwhile
    finish(0, preloadLoadFailure(QORErrorCode::requestTimeout));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], preloadLoadFailure(QORErrorCode::requestTimeout));
    EXPECT_FALSE(storedAtCompletion);
    // An ad left in the store would be adopted here and make this true.
    EXPECT_FALSE(manager_.isAdPreLoaded("spot"));

    manager_.preLoadAd("spot", *sdk_, recorder(results));  // not "already loading"
    EXPECT_EQ(pending_.size(), 2u);
}

TEST_F(QORAdPreLoadManagerTest, EntryPointsChooseTheIdAndTheSpotTheyLoad) {
    std::vector<QORUnifiedLoadResult> results;
    QORAdSpot spot;
    spot.id = " object-id ";
    // Blank once trimmed, so the key falls back to the spot's id.
    spot.mediaSiteId = " \t";
    spot.adType = QORAdType::rewardedVideo;
    manager_.preLoadAd(spot, *sdk_, {}, recorder(results));
    ASSERT_EQ(pending_.size(), 1u);
    EXPECT_EQ(pending_[0].spot.adType, QORAdType::rewardedVideo);
    // The starter receives the spot with its id as given; trimming applies to the manager's key.
    EXPECT_EQ(pending_[0].spot.id, " object-id ");
    finish(0, preloadLoadSuccess("b1"));
    EXPECT_TRUE(manager_.isAdPreLoaded("object-id"));

    manager_.preLoadAd("\n bare \n", *sdk_, recorder(results));
    ASSERT_EQ(pending_.size(), 2u);
    // The bare-id form builds its own spot, with the trimmed text as both id and media site id.
    EXPECT_EQ(pending_[1].spot.id, "bare");
    EXPECT_EQ(pending_[1].spot.mediaSiteId, "bare");
    EXPECT_EQ(pending_[1].spot.adType, QORAdType::native);
    EXPECT_EQ(pending_[1].spot.tagId, "");
    EXPECT_FALSE(pending_[1].spot.bidfloor.has_value());
}

// All three entry points must refuse a blank id before the starter is reached, and still complete.
TEST_F(QORAdPreLoadManagerTest, BlankIdsNeverLoad) {
    std::vector<QORUnifiedLoadResult> results;
    QORAdSpot blank;
    blank.id = "  ";
    blank.mediaSiteId = "\n";
    blank.adType = QORAdType::splash;
    manager_.preLoadAd(blank, *sdk_, {}, recorder(results));
    manager_.preLoadAd(" \r\n", *sdk_, recorder(results));
    auto listener = std::make_shared<RecordingListener>();
    manager_.preLoadAd(IgnoredContext{}, "", listener, *sdk_);

    EXPECT_TRUE(pending_.empty());
    ASSERT_EQ(results.size(), 2u);
    // The spot form keeps the spot's type in the failure, while the bare-id form reports native.
    EXPECT_EQ(results[0].adType, QORAdType::splash);
    EXPECT_EQ(results[1].adType, QORAdType::native);
    for (const auto& result : results) {
        EXPECT_EQ(result.state, QORAdLoadState::failed);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code, QORErrorCode::missingPlacementInfo);
        EXPECT_EQ(result.error->debugDescription, "adSpotId is empty");
        EXPECT_EQ(result.error->context.module, QORErrorModule::sdk);
        // The error and the result around it share one trace id, so either can be matched to the
        // other.
        EXPECT_EQ(result.error->context.traceId, result.traceId);
    }
    ASSERT_EQ(listener->failures.size(), 1u);
    EXPECT_EQ(listener->failures[0], std::make_pair(std::int64_t{-1}, std::string("adSpotId is empty")));
    // Lookups accept blank ids too and simply find nothing.
    EXPECT_FALSE(manager_.isAdPreLoaded(" "));
    EXPECT_FALSE(manager_.getPreLoadedAdModel("").has_value());
}

TEST(QORPreLoadAdListenerCodes, EachErrorMapsToItsCodeAndTheDebugText) {
    struct Case {
        std::optional<QORErrorCode> code;
        std::int64_t listenerCode;
        std::string message;
    };
    // A result without an error gets the same -1 as a missing ad spot, but with the fixed text
    // "preload failed".
    const std::vector<Case> cases = {
        {std::nullopt, -1, "preload failed"},
        {QORErrorCode::missingPlacementInfo, -1, "went wrong"},
        {QORErrorCode::requestTimeout, -2, "went wrong"},
        {QORErrorCode::invalidResponseFormat, -3, "went wrong"},
        {QORErrorCode::noFill, -999, "went wrong"},
        {QORErrorCode::requestCancelled, -999, "went wrong"},
    };
    for (const Case& c : cases) {
        auto listener = std::make_shared<RecordingListener>();
        QORAdPreLoadManager::notifyListener(preloadLoadFailure(c.code), listener);
        ASSERT_EQ(listener->failures.size(), 1u);
        EXPECT_EQ(listener->failures[0], std::make_pair(c.listenerCode, c.message));
    }
    auto listener = std::make_shared<RecordingListener>();
    QORAdPreLoadManager::notifyListener(preloadLoadSuccess("b1"), listener);
    ASSERT_EQ(listener->successes.size(), 1u);
    EXPECT_EQ(listener->successes[0], preloadTestAd("b1"));

    // The temporary shared_ptr is the sole owner and dies at the end of this statement, so the
    // weak pointer is already expired.
    std::weak_ptr<QORPreLoadAdListener> released = std::make_shared<RecordingListener>();
    QORAdPreLoadManager::notifyListener(preloadLoadSuccess("b1"), released);  // dropped silently
}

TEST(QORAdPreLoadManagerConsistency, EqualTrimmedIdsPassAndEveryMismatchIsLogged) {
    struct Case {
        std::string current;
        std::string preloaded;
        bool consistent;
        std::string logLine;
    };
    const std::vector<Case> cases = {
        {" a ", "a\n", true, ""},
        {"a", "b", false, "preload parameter consistency failed: current=a preloaded=b"},
        {" ", "b", false, "preload parameter consistency failed: empty adSpotId"},
        {"a", "", false, "preload parameter consistency failed: empty adSpotId"},
    };
    QORAdPreLoadManager manager;
    for (const Case& c : cases) {
        testkit::LogCapture capture;
        EXPECT_EQ(manager.checkParameterConsistency(c.current, c.preloaded), c.consistent);
        std::vector<std::string> lines;
        // Other lines may be captured as well, so only those tagged with this operation count.
        for (const std::string& line : capture.lines()) {
            if (line.find("[op=checkParameterConsistency]") != std::string::npos) lines.push_back(line);
        }
        if (c.logLine.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            // Compares just the end, because the line carries the level and operation tag ahead of
            // the message.
            EXPECT_TRUE(lines[0].ends_with(c.logLine)) << lines[0];
            EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
        }
    }
}

// One thread finds the stale preload while another replaces it with a fresh one: however they interleave, the
// stale clear never takes the fresh record or its ad.
TEST(QORAdPreLoadManagerRace, AFreshPreloadSurvivesAStaleClearFromAnotherThread) {
    auto clock = std::make_shared<platform::ManualClock>();
    platform::ScopedClock scopedClock(clock);
    auto sdk = QORSdk::make();
    // The outcome depends on thread timing, so the race is repeated many times, each round with
    // its own store and manager.
    for (int round = 0; round < 300; ++round) {
        QORAdSpotSessionStore store;
        std::atomic<int> loads = 0;
        QORAdPreLoadManager manager(
            [&](QORSdk&, const QORAdSpot& spot, std::weak_ptr<QORAdUnifiedDelegate>,
                QORAdPreLoadManager::Completion completion) {
                // The counter gives the stale and the fresh preload different ads, "ad-0" and then
                // "ad-1".
                const auto result = preloadLoadSuccess("ad-" + std::to_string(loads++));
                store.storeLoadedAd(spot.id, *result.loadedAd);
                // Completes inside preLoadAd, so once the loader thread is joined its result is
                // in.
                completion(result);
            },
            store);
        manager.preLoadAd("spot", *sdk, {});
        clock->advance(1801);  // the first preload is stale from now on

        std::atomic<bool> go = false;
        std::vector<QORUnifiedLoadResult> fresh;
        // Both threads spin until go is set, which brings their calls close together.
        std::thread checker([&] {
            while (!go) std::this_thread::yield();
            (void)manager.isAdPreLoaded("spot");
        });
        std::thread loader([&] {
            while (!go) std::this_thread::yield();
            manager.preLoadAd("spot", *sdk, [&](const QORUnifiedLoadResult& result) { fresh.push_back(result); });
        });
        go = true;
        // Both joins come before fresh is read; it is a plain vector filled on the loader thread.
        checker.join();
        loader.join();

        ASSERT_EQ(fresh.size(), 1u);
        ASSERT_TRUE(fresh[0].isSuccess());
        ASSERT_TRUE(manager.isAdPreLoaded("spot")) << "round " << round;
        // Checks the ad itself as well, since a record paired with the wrong ad would pass the
        // line above.
        ASSERT_EQ(manager.getPreLoadedAdModel("spot"), fresh[0].loadedAd) << "round " << round;
    }
}

// The manager's own load path: the SDK's context load over the embedded ad service, stored under the spot's id.
TEST(QORAdPreLoadManagerOverTheSdk, APreloadLoadsOnceAndLaterAnswersFromTheStore) {
    // This store is shared by the whole process, so it is emptied before and after to keep tests
    // apart.
    QORAdSpotSessionStore::shared().removeAllForTesting();
    testkit::SdkTestHost host;
    host.sdk->initialize(host.configuration());
    QORAdPreLoadManager manager;  // the default load path, over the process-wide store

    class CountingDelegate : public QORAdUnifiedDelegate {
    public:
        void adDidLoad(const QORUnifiedLoadResult&) override { ++loads; }
        std::atomic<int> loads = 0;
    };
    auto delegate = std::make_shared<CountingDelegate>();
    // build gives the spot a random id, so the ad must be found under two different keys below.
    QORAdSpot spot = QORAdSpot::Builder().setMediaSiteId(" ms-preload ").setAdType(QORAdType::banner).build();
    testkit::Received<QORUnifiedLoadResult> first;
    manager.preLoadAd(spot, *host.sdk, delegate, first.callback());
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(first.first().isSuccess()) << toString(first.first().state);
    EXPECT_EQ(first.first().adType, QORAdType::banner);
    EXPECT_EQ(delegate->loads, 1);
    EXPECT_EQ(host.adRequestCount(), 1u);
    EXPECT_EQ(testkit::EmbeddedAdService::adTypeOf(host.adRequestBodies().back()), 3);
    EXPECT_EQ(QORAdSpotSessionStore::shared().loadedAd(spot.id), first.first().loadedAd) << "under the spot's id";
    EXPECT_TRUE(manager.isAdPreLoaded("ms-preload")) << "and under the media site id";

    testkit::Received<QORUnifiedLoadResult> second;
    manager.preLoadAd(spot, *host.sdk, delegate, second.callback());
    // Checked without waiting, which shows that the completion ran within the call.
    ASSERT_EQ(second.count(), 1u) << "answered at once";
    EXPECT_EQ(second.first().loadedAd, first.first().loadedAd);
    EXPECT_EQ(host.adRequestCount(), 1u) << "no second request";
    EXPECT_EQ(delegate->loads, 1) << "the delegate is not told of an answer from the store";

    // By bare id: a native load, whatever the placement is.
    class CountingListener : public QORPreLoadAdListener {
    public:
        void onPreLoadSuccess(const std::any&) override { ++successes; }
        void onPreLoadFail(std::int64_t, const std::string&) override { ++failures; }
        std::atomic<int> successes = 0;
        std::atomic<int> failures = 0;
    };
    auto listener = std::make_shared<CountingListener>();
    manager.preLoadAd(IgnoredContext{}, "ms-bare", listener, *host.sdk);
    // Stops at either outcome, so a failed load shows up in the checks below instead of using up
    // the limit.
    ASSERT_TRUE(
        platform::MainLoop::shared().runUntil([&] { return listener->successes + listener->failures > 0; }, 20));
    EXPECT_EQ(listener->successes, 1);
    EXPECT_EQ(host.adRequestCount(), 2u);
    // The request carries 1 here where the banner spot's carried 3.
    EXPECT_EQ(testkit::EmbeddedAdService::adTypeOf(host.adRequestBodies().back()), 1);
    EXPECT_TRUE(manager.isAdPreLoaded("ms-bare"));
    QORAdSpotSessionStore::shared().removeAllForTesting();
}

}  // namespace
}  // namespace qor
