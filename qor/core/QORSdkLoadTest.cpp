// The common load pipeline of the SDK object, over the embedded ad service.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "qor/core/QORAdLoadTaskHolder.h"
#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/formats/native/QORNativeAdLoadResult.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyDiagnostics.h"
#include "testing/AdRequestFixtures.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::LoopbackServer;
using testkit::Received;
using testkit::SdkTestHost;

// Defaults give the key ms-native-1|1 that the duplicate guard's message spells out. A test that
// needs a separate key changes one of the two arguments. The other fields come from the shared
// native fixture, so loads built here differ only in placement and ad type.
AdLoadRequest request(const std::string& placement = "ms-native-1", std::int64_t adType = 1) {
    AdLoadRequest r = testkit::nativeLoadRequest();
    r.mediaSiteId = placement;
    r.adType = adType;
    // With app rendering these loads differ from the twenty-placement test below, which uses the
    // SDK's template so that a strategy fetch takes part as well.
    r.renderMode = QORAdRenderMode::appNative;
    return r;
}

// The status stays 200 even for a no-fill body, so the outcome depends on the JSON alone. A delay
// longer than the configured request timeout turns the same answer into a timeout.
LoopbackServer::Response jsonAnswer(std::string body, double delaySeconds = 0) {
    return {.status = 200, .body = std::move(body), .delaySeconds = delaySeconds};
}

// Gives each test a fresh host and log capture, while the tracker, event recorder, strategy
// diagnostics and metrics collector are shared by the whole process. State in those must be reset
// by hand, here or in the test that reads it.
class QORSdkLoadTest : public ::testing::Test {
protected:
    // The diagnostics outlive a test. Without the reset, the no-fill test could not expect exactly
    // one snapshot in its dump.
    void SetUp() override { QORStrategyDiagnostics::shared().resetForTesting(); }
    // Both recorders are process-wide, so a setting made through one test's SDK would otherwise
    // still apply when the next test begins.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // The edit runs before initialize, since the SDK is handed the finished configuration. The
    // host keeps ownership of the returned SDK. A second call initializes the same object again,
    // which the restart test relies on in each of its rounds.
    QORSdk& started(std::function<void(QORConfiguration&)> edit = {}) {
        QORConfiguration configuration = host.configuration();
        // The default argument is an empty std::function, and calling one throws, hence the check.
        if (edit) edit(configuration);
        host.sdk->initialize(configuration);
        return *host.sdk;
    }

    // Waits until the held answer of the n-th ad request has been asked for.
    void waitForAdRequests(std::size_t n) {
        // The host's count adds up over the whole test, so a later round has to pass its earlier
        // count plus one. A fatal assertion in a helper ends the helper and not the calling test,
        // which continues with the failure recorded.
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return host.adRequestCount() >= n; }, 20));
    }

    // The upper-case names of the stage reports the report service was handed, in order.
    std::vector<std::string> stageReports() {
        // Reads the reports back from the captured log: each skipped report leaves a line that
        // ends with its name. A line ending in legacyEvent=REQDOWN yields REQDOWN. Everything
        // after the marker is taken, so the name has to be the last thing on the line.
        std::vector<std::string> names;
        const std::string marker = "track skip reason=legacy_event_not_tracking legacyEvent=";
        for (const std::string& line : logs.lines()) {
            const auto at = line.find(marker);
            if (at != std::string::npos) names.push_back(line.substr(at + marker.size()));
        }
        return names;
    }

    // Returns as soon as n reports are there and looks only at their number, so a caller still
    // compares names and order itself.
    bool waitForStageReports(std::size_t n) {
        return platform::MainLoop::shared().runUntil([&] { return stageReports().size() >= n; }, 20);
    }

    // Declared before the host, so it is built first and destroyed last: lines written while the
    // host starts or goes down still find a live capture.
    testkit::LogCapture logs;
    SdkTestHost host;
};

// ---- what is refused at once ------------------------------------------------------------------------------

struct PreflightCase {
    const char* name;
    // Runs on the one SDK the cases share. What a case switches off stays off until a later case's
    // initialize, so each setUp has to establish its whole starting state.
    std::function<void(QORSdk&, SdkTestHost&)> setUp;
    std::string placement;
    std::optional<QORErrorCode> code;  // none: the load goes ahead
    std::string debugDescription;
    QORErrorLevel level = QORErrorLevel::error;
};

// The checks run in the order initialized, consent, global switch, placement switch. The first
// three cases also break something a later check would catch, so the reported code proves which
// check came first. The fourth fails the last check alone, and the final two get past all of them.
TEST_F(QORSdkLoadTest, PreflightRefusesInItsOrderOnTheCallingThread) {
    // The lambdas that use it capture it by reference, so it has to outlive the table and the loop
    // over it.
    const QORConsentConfig noConsent = QORConsentConfig::legacy(false);
    // The order matters. The placement-disabled case never turns the global switch back on or
    // restores consent, so it counts on initialize doing both after the cases before it.
    const std::vector<PreflightCase> cases = {
        {"not started, no consent, switch off",
         [&](QORSdk& sdk, SdkTestHost&) {
             sdk.shutdown();
             sdk.setSDKEnabled(false);
             QORSdkInternals::privacyGate(sdk).update(noConsent);
         },
         "ms-native-1", QORErrorCode::configurationMissing, "sdk not initialized"},
        {"no consent and switch off",
         [&](QORSdk& sdk, SdkTestHost& h) {
             sdk.initialize(h.configuration());
             sdk.setSDKEnabled(false);
             // The consent goes straight into the gate, and only after initialize, because
             // initialize applies the configuration's own consent and would replace it.
             QORSdkInternals::privacyGate(sdk).update(noConsent);
         },
         "ms-native-1", QORErrorCode::trackingPermissionDenied, "valid consent for basic advertising is required",
         QORErrorLevel::warning},
        {"switch off and placement disabled",
         [](QORSdk& sdk, SdkTestHost& h) {
             sdk.initialize(h.configuration());
             sdk.setSDKEnabled(false);
             sdk.setPlacementEnabled("ms-native-1", false);
         },
         "ms-native-1", QORErrorCode::sdkDisabled, "sdk global switch disabled"},
        {"placement disabled",
         [](QORSdk& sdk, SdkTestHost& h) {
             sdk.initialize(h.configuration());
             sdk.setPlacementEnabled("ms-native-1", false);
         },
         "ms-native-1", QORErrorCode::placementDisabled, "placement disabled: ms-native-1"},
        {"another letter case passes",
         [](QORSdk& sdk, SdkTestHost& h) {
             // Placement ids are compared exactly. Disabling ms-native-1 leaves MS-native-1
             // loadable, so folding the case in the lookup would change which placements a host
             // has switched off.
             sdk.initialize(h.configuration());
             sdk.setPlacementEnabled("ms-native-1", false);
         },
         "MS-native-1", std::nullopt, ""},
        {"surrounding blanks pass",
         [](QORSdk& sdk, SdkTestHost& h) {
             // The lookup does not trim either: the id with a leading blank is a different entry
             // and its load goes ahead.
             sdk.initialize(h.configuration());
             sdk.setPlacementEnabled("ms-native-1", false);
         },
         " ms-native-1", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        c.setUp(*host.sdk, host);
        Received<Result<AdResponse>> received;
        auto task = QORSdkInternals::loadAd(*host.sdk, request(c.placement), std::nullopt, received.callback());
        // An accepted load completes later, so this branch waits for it. Moving on at once would
        // let the next case's initialize abandon the load.
        if (!c.code) {
            ASSERT_TRUE(task) << c.name;
            ASSERT_TRUE(received.waitFor(1)) << c.name;
            EXPECT_TRUE(received.first().has_value()) << c.name;
            continue;
        }
        EXPECT_FALSE(task) << c.name;
        // There is no wait before this count: a refusal delivers its error inside the loadAd call,
        // and the empty task tells the caller that nothing is running.
        ASSERT_EQ(received.count(), 1u) << c.name;
        const QORError error = received.first().error();
        EXPECT_EQ(error.code, *c.code) << c.name;
        EXPECT_EQ(error.debugDescription, c.debugDescription) << c.name;
        EXPECT_EQ(error.errorLevel, c.level) << c.name;
        EXPECT_EQ(error.context.operation, "loadAd") << c.name;
        EXPECT_EQ(error.errorDomain, QORErrorDomain::sdk) << c.name;
        // The preflight refuses before a request id is given out. The duplicate guard comes later,
        // and its error does carry one.
        EXPECT_FALSE(error.context.requestId.has_value()) << c.name;
    }
}

// Since the preflight compares ids exactly, three blanks match no disabled placement and get
// through. The request check then treats an id of blanks as empty. That refusal too arrives before
// loadAd returns.
TEST_F(QORSdkLoadTest, ABlankPlacementPassesThePreflightAndFailsTheRequestCheck) {
    started();
    // Drops the lines of the start, so that the count below covers this load alone.
    logs.clear();
    Received<Result<AdResponse>> received;
    EXPECT_FALSE(QORSdkInternals::loadAd(*host.sdk, request("   "), std::nullopt, received.callback()));
    ASSERT_EQ(received.count(), 1u);
    EXPECT_EQ(received.first().error().code, QORErrorCode::missingPlacementInfo);
    EXPECT_EQ(received.first().error().debugDescription, "mediaSiteId is empty");
    std::size_t errorLines = 0;
    // The comparison adds 0 or 1, so a line counts once however often the tag occurs in it. The
    // total of one means that the failure is logged at a single place and not again by each layer
    // it passes.
    for (const std::string& line : logs.lines()) errorLines += line.find("][ERROR][") != std::string::npos;
    EXPECT_EQ(errorLines, 1u);
}

// ---- the duplicate guard ------------------------------------------------------------------------------------

TEST_F(QORSdkLoadTest, ASecondLoadOfTheSameKeyIsRefusedWhileTheFirstRunsWithTracingOn) {
    QORSdk& sdk = started();
    // With the answers held, the first load cannot finish, so its key is sure to be taken when the
    // second one asks for it.
    host.holdAds();
    Received<Result<AdResponse>> first;
    auto firstTask = QORSdkInternals::loadAd(sdk, request(), std::nullopt, first.callback());
    ASSERT_TRUE(firstTask);

    Received<Result<AdResponse>> duplicate;
    // Like a preflight refusal, this one returns no task and has already run its completion when
    // the call returns.
    EXPECT_FALSE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, duplicate.callback()));
    ASSERT_EQ(duplicate.count(), 1u);
    const QORError error = duplicate.first().error();
    EXPECT_EQ(error.code, QORErrorCode::duplicateRequest);
    EXPECT_EQ(error.userDescription, "重复请求已拦截");
    // The key is the placement, a bar and the numeric ad type: ms-native-1 with type 1 gives
    // ms-native-1|1, and the load with type 8 below gets ms-native-1|8.
    EXPECT_EQ(error.debugDescription, "duplicate request key=ms-native-1|1");
    EXPECT_EQ(error.errorLevel, QORErrorLevel::warning);
    EXPECT_TRUE(error.context.requestId.has_value());
    EXPECT_TRUE(logs.anyLineContains("[event=duplicateRequest] duplicate request key=ms-native-1|1"));

    // Another numeric ad type is another key.
    Received<Result<AdResponse>> otherType;
    auto otherTask = QORSdkInternals::loadAd(sdk, request("ms-native-1", 8), std::nullopt, otherType.callback());
    EXPECT_TRUE(otherTask);

    host.releaseAds();
    ASSERT_TRUE(first.waitFor(1) && otherType.waitFor(1));
    // The completion can be seen before the task handle reports its end, so the test waits for
    // both before it uses the key a third time.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return firstTask->isFinished(); }));
    Received<Result<AdResponse>> third;
    EXPECT_TRUE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, third.callback()));
    ASSERT_TRUE(third.waitFor(1));
    EXPECT_TRUE(third.first().has_value());
}

// An app may start its next load from within a completion. The load therefore has to leave the
// active set and give up its key before it calls back; in the other order the inner load would be
// refused as a duplicate.
TEST_F(QORSdkLoadTest, ACompletionRunsOnceTheLoadHasLeftTheActiveSetAndFreedItsKey) {
    QORSdk& sdk = started();
    // The starting values are the opposite of what is expected, so a completion that never ran
    // cannot look like a pass.
    std::atomic<std::size_t> activeInCompletion{99};
    std::atomic<bool> acceptedAgain{false};
    std::atomic<bool> done{false};
    // Declared outside the completion because the inner load ends after that completion has
    // returned.
    Received<Result<AdResponse>> again;
    ASSERT_TRUE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, [&](const Result<AdResponse>&) {
        activeInCompletion = QORSdkInternals::activeLoadCount(sdk);
        acceptedAgain = QORSdkInternals::loadAd(sdk, request(), std::nullopt, again.callback()).has_value();
        // Set last: once the waiting thread reads true here, the two values stored before it are
        // visible as well.
        done = true;
    }));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return done.load(); }, 20));
    EXPECT_EQ(activeInCompletion.load(), 0u);
    EXPECT_TRUE(acceptedAgain.load());
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_TRUE(again.first().has_value());
}

// The duplicate guard works only while the trace recorder is enabled. With it off, both loads of
// the key ms-native-1|1 are accepted and each gets its own answer.
TEST_F(QORSdkLoadTest, WithTracingOffTheSameKeyLoadsTwice) {
    QORSdk& sdk = started([](QORConfiguration& c) { c.enableTraceRecorder = false; });
    host.holdAds();
    Received<Result<AdResponse>> first;
    Received<Result<AdResponse>> second;
    EXPECT_TRUE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, first.callback()));
    EXPECT_TRUE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, second.callback()));
    host.releaseAds();
    ASSERT_TRUE(first.waitFor(1) && second.waitFor(1));
    EXPECT_TRUE(first.first().has_value());
    EXPECT_TRUE(second.first().has_value());
}

// A page of placements loading at once, each with the SDK's template (so each fetches its strategy): every load
// completes once, with its own placement's request, and none is lost while they share the transport.
TEST_F(QORSdkLoadTest, TwentyPlacementsLoadingTogetherEachCompleteOnceWithTheirOwnResult) {
    QORSdk& sdk = started();
    constexpr int kLoads = 20;
    Received<QORNativeAdLoadResult> received;
    for (int i = 0; i < kLoads; ++i) {
        sdk.loadNativeAd(QORNativeAdLoadRequest{.mediaSiteId = "ms-page-" + std::to_string(i),
                                                .tagId = "tag-1",
                                                .width = 1080,
                                                .height = 607,
                                                .imageCount = 1,
                                                .bidfloor = std::nullopt,
                                                .dplink = 1,
                                                .renderMode = QORNativeAdRenderMode::sdkTemplate},
                         received.callback());
    }
    ASSERT_TRUE(received.waitFor(kLoads));
    const auto results = received.values();
    // waitFor is satisfied once enough results have arrived, so the exact size is checked
    // separately to catch a load that completed twice.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kLoads));
    std::set<std::string> placements;
    std::set<std::string> requestIds;
    for (const auto& result : results) {
        EXPECT_TRUE(result.isSuccess()) << result.request.mediaSiteId;
        placements.insert(result.request.mediaSiteId);
        requestIds.insert(result.requestId);
    }
    // Twenty distinct placements among twenty results leave no room for a result delivered under
    // another load's placement. The request ids are held to the same rule.
    EXPECT_EQ(placements.size(), static_cast<std::size_t>(kLoads));
    EXPECT_EQ(requestIds.size(), static_cast<std::size_t>(kLoads));
    // One ad request per load: none was repeated, and the strategy fetches are not part of this
    // count.
    EXPECT_EQ(host.adRequestCount(), static_cast<std::size_t>(kLoads));
}

// ---- generations ------------------------------------------------------------------------------------------

TEST_F(QORSdkLoadTest, AShutdownDuringTheRequestCancelsTheLoadAndReleasesItsKey) {
    QORSdk& sdk = started();
    host.holdAds();
    Received<Result<AdResponse>> received;
    auto task = QORSdkInternals::loadAd(sdk, request(), std::nullopt, received.callback());
    ASSERT_TRUE(task);
    // The shutdown has to meet a request that is already out. Before this point the load might be
    // cancelled without having asked the service.
    waitForAdRequests(1);

    sdk.shutdown();
    // Once the task has finished, its completion must already have run, which is why the count is
    // read next without another wait.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task->isFinished(); }));
    ASSERT_EQ(received.count(), 1u);
    ASSERT_FALSE(received.first().has_value());
    EXPECT_EQ(received.first().error().code, QORErrorCode::requestCancelled);
    // A cancellation goes to the caller as requestCancelled but is not logged as a failed request,
    // unlike the timeout and server error cases below.
    EXPECT_FALSE(logs.anyLineContains("ad request fail"));
    EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), 0u);

    // Lifts the hold for the old request and for those to come; otherwise the load after the
    // restart would wait for its answer too.
    host.releaseAds();
    sdk.initialize(host.configuration());
    Received<Result<AdResponse>> again;
    EXPECT_TRUE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, again.callback()));
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_TRUE(again.first().has_value());
}

// Loads in flight together hand their requests on instead of waiting for them: a shutdown while their requests are
// out still ends each once, cancelled, with its task finished and its key released; an answer the host asks for
// again afterwards comes back to the new load alone.
TEST_F(QORSdkLoadTest, AShutdownCancelsLoadsInFlightTogetherEachOnceAndReleasesTheirKeys) {
    QORSdk& sdk = started();
    host.holdAds();
    constexpr int kLoads = 5;
    // Sized once and never grown, so the elements stay in place while the loads hold callbacks
    // obtained from them.
    std::vector<Received<Result<AdResponse>>> received(kLoads);
    std::vector<platform::Task<void>> tasks;
    for (int i = 0; i < kLoads; ++i) {
        auto task = QORSdkInternals::loadAd(sdk, request("ms-together-" + std::to_string(i)), std::nullopt,
                                            received[i].callback());
        ASSERT_TRUE(task);
        tasks.push_back(*task);
    }
    // Only when all five requests are out does the shutdown hit the loads together, and not some
    // of them on their way to the transport.
    waitForAdRequests(kLoads);
    EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), static_cast<std::size_t>(kLoads));

    sdk.shutdown();
    for (int i = 0; i < kLoads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return tasks[i].isFinished(); }, 20));
        ASSERT_EQ(received[i].count(), 1u);
        ASSERT_FALSE(received[i].first().has_value());
        EXPECT_EQ(received[i].first().error().code, QORErrorCode::requestCancelled);
    }
    EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), 0u);

    host.releaseAds();
    sdk.initialize(host.configuration());
    Received<Result<AdResponse>> again;
    EXPECT_TRUE(QORSdkInternals::loadAd(sdk, request("ms-together-0"), std::nullopt, again.callback()));
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_TRUE(again.first().has_value());
    // The condition is never true, so the loop simply runs for its full time. This gives a late
    // answer the chance to arrive before the counts are read.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.1);
    for (const auto& each : received) EXPECT_EQ(each.count(), 1u) << "a late answer reached an ended load";
}

// A restart abandons the running load; the same placement and type may load again at once, and the abandoned
// load, ending later, must not free the key of the load that took it.
struct RestartCase {
    const char* name;
    // Has to leave the SDK ready to load, because the test starts the next load directly
    // afterwards.
    std::function<void(QORSdk&, SdkTestHost&)> restart;
};

TEST_F(QORSdkLoadTest, ARestartReleasesTheKeysOfTheLoadsItAbandons) {
    QORConsentConfig::Fields withoutAds = testkit::permissiveConsentFields();
    // Everything else stays granted, so it is the withdrawn ad delivery alone that suspends
    // loading. The full consent that follows lifts the suspension.
    withoutAds.purposeGrants.erase(QORConsentConfig::Purpose::adDelivery);
    const QORConsentConfig noAdDelivery(withoutAds);
    const std::vector<RestartCase> cases = {
        {"initialize", [](QORSdk& sdk, SdkTestHost& h) { sdk.initialize(h.configuration()); }},
        {"consent allowing ads", [](QORSdk& sdk, SdkTestHost&) { sdk.updateConsent(testkit::fullConsent()); }},
        {"consent suspending, then allowing",
         [&](QORSdk& sdk, SdkTestHost&) {
             sdk.updateConsent(noAdDelivery);
             sdk.updateConsent(testkit::fullConsent());
         }},
        {"deleteUserData, then initialize",
         [](QORSdk& sdk, SdkTestHost& h) {
             sdk.deleteUserData();
             sdk.initialize(h.configuration());
         }},
        {"shutdown, then initialize",
         [](QORSdk& sdk, SdkTestHost& h) {
             sdk.shutdown();
             sdk.initialize(h.configuration());
         }},
    };
    for (const RestartCase& c : cases) {
        // The abandoned task notices its cancellation on its own thread, so each path runs a few times.
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            // Initializes the shared SDK again each round, so that a round does not depend on the
            // state the previous restart left.
            QORSdk& sdk = started();
            host.holdAds();
            // The count carries over from earlier rounds and cases. Waiting for asked + 1 waits
            // for this round's request, where a fixed 1 would already be met.
            const std::size_t asked = host.adRequestCount();
            Received<Result<AdResponse>> abandoned;
            auto abandonedTask = QORSdkInternals::loadAd(sdk, request(), std::nullopt, abandoned.callback());
            ASSERT_TRUE(abandonedTask);
            waitForAdRequests(asked + 1);

            c.restart(sdk, host);
            Received<Result<AdResponse>> next;
            // Started without waiting for the abandoned load. The key must have been released by
            // the restart itself, because the old task may still be winding down on its own
            // thread.
            auto nextTask = QORSdkInternals::loadAd(sdk, request(), std::nullopt, next.callback());
            EXPECT_TRUE(nextTask);
            // A refusal would have delivered its error by now, and with the answers held no
            // success can have arrived, so zero means the load is running.
            EXPECT_EQ(next.count(), 0u);

            ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return abandonedTask->isFinished(); }));
            ASSERT_EQ(abandoned.count(), 1u);
            EXPECT_EQ(abandoned.first().error().code, QORErrorCode::requestCancelled);
            if (nextTask) {
                Received<Result<AdResponse>> duplicate;
                // By now the abandoned load has ended. If its cleanup had freed the key by name
                // without checking whose it was, this load would be accepted; the refusal shows
                // that the newer load still owns the key.
                EXPECT_FALSE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, duplicate.callback()));
                ASSERT_EQ(duplicate.count(), 1u);
                EXPECT_EQ(duplicate.first().error().code, QORErrorCode::duplicateRequest);
            }
            host.releaseAds();
            if (nextTask) {
                ASSERT_TRUE(next.waitFor(1));
                EXPECT_TRUE(next.first().has_value());
                // The next round must begin with no load of this one left, or its restart would
                // abandon two.
                ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return nextTask->isFinished(); }));
            }
        }
    }
}

TEST_F(QORSdkLoadTest, ALoadThatOutlivesTheWindowLeavesTheKeyToTheLoadThatTookItOver) {
    // Put in place before the SDK starts, so that the key's age is measured on a clock that the
    // test moves.
    testkit::ManualClockAt clock;
    QORSdk& sdk = started();
    host.holdAds();
    Received<Result<AdResponse>> slow;
    auto slowTask = QORSdkInternals::loadAd(sdk, request(), std::nullopt, slow.callback());
    ASSERT_TRUE(slowTask);
    waitForAdRequests(1);

    // A key blocks repeats only for a limited time, and 3,100 ms is past it. The slow load is
    // still running, yet the next load of the same key is accepted and becomes its owner.
    clock.advanceMillis(3'100);
    Received<Result<AdResponse>> takeover;
    auto takeoverTask = QORSdkInternals::loadAd(sdk, request(), std::nullopt, takeover.callback());
    ASSERT_TRUE(takeoverTask);

    // Ends the first owner after the takeover. Its cleanup must find that the key is no longer its
    // own and leave it alone.
    slowTask->cancel();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return slowTask->isFinished(); }, 20));
    Received<Result<AdResponse>> third;
    // The clock has not moved since the takeover, so the key is still inside its window and a
    // third load is refused.
    EXPECT_FALSE(QORSdkInternals::loadAd(sdk, request(), std::nullopt, third.callback()));
    ASSERT_EQ(third.count(), 1u);
    EXPECT_EQ(third.first().error().code, QORErrorCode::duplicateRequest);

    host.releaseAds();
    ASSERT_TRUE(takeover.waitFor(1));
    EXPECT_TRUE(takeover.first().has_value());
}

TEST_F(QORSdkLoadTest, ALoadActionOfAReleasedSdkDoesNothing) {
    // A separate SDK, and not the host's, so that the test can drop its reference while the action
    // lives on.
    auto sdk = QORSdk::make();
    sdk->initialize(host.configuration());
    auto action = QORSdkInternals::makeLoadAdAction(*sdk, request(),
                                                    QORRequestContext::make(QORErrorModule::sdk, "loadSplashAd"));
    sdk->shutdown();
    sdk.reset();
    Received<Result<AdResponse>> received;
    // The action must not rely on the SDK it was made from still being there. It returns nothing
    // and does not call back at all, in contrast to a refusal, which delivers an error.
    EXPECT_FALSE(action(received.callback()));
    EXPECT_EQ(received.count(), 0u);
}

// ---- outcomes ---------------------------------------------------------------------------------------------

struct OutcomeCase {
    const char* name;
    LoopbackServer::Response answer;
    // The full list in its expected order: the test compares it as a whole, so an additional or
    // swapped report fails the case.
    std::vector<std::string> stages;
    std::string logLine;  // empty: no warning or error line of the load
    std::string metricOutcome;
    // Expected value of the fill counter after one load. The request counter is expected to be 1
    // in every case, also when the load fails.
    std::int64_t fills;
    QORNativeAdLoadStatus status;
};

// Adds the parameter to the existing fixture, so each case gets the same fresh host, log capture
// and resets as the plain tests.
class QORSdkOutcomeTest : public QORSdkLoadTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(QORSdkOutcomeTest, StagesLinesMetricAndTypedResult) {
    const OutcomeCase& c = GetParam();
    // Only the timeout case needs a short request timeout; the others must not hit it on a loaded machine.
    const bool timesOut = std::string(c.name) == "timeout";
    // The timeout case's answer is delayed by 0.6 against a limit of 0.2, so the request has
    // expired well before the answer is due. The other cases get a limit of 20.
    QORSdk& sdk = started([timesOut](QORConfiguration& config) { config.requestTimeout = timesOut ? 0.2 : 20.0; });
    // The collector counts for the whole process. Resetting it after the start leaves exactly this
    // load in the figures checked at the end.
    QORMetricsCollector::shared().reset();
    host.setAdAnswer(c.answer);
    logs.clear();

    QORNativeAdLoadRequest native = testkit::appNativeAdRequest();
    Received<QORNativeAdLoadResult> received;
    sdk.loadNativeAd(native, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    // Stage reports may reach the log after the completion has run, so the test waits for the
    // expected number before it compares them.
    ASSERT_TRUE(waitForStageReports(c.stages.size()));
    EXPECT_EQ(stageReports(), c.stages);

    const QORNativeAdLoadResult result = received.first();
    EXPECT_EQ(result.status, c.status);
    // Both ids must be filled in for each outcome, failures included, so that an app can name the
    // load that failed.
    EXPECT_FALSE(result.requestId.empty());
    EXPECT_FALSE(result.traceId.empty());
    EXPECT_TRUE(logs.anyLineContains("metric stage=load_total outcome=" + c.metricOutcome + " durationMs="));
    EXPECT_TRUE(logs.anyLineContains("[event=performance.load_total]"));
    if (!c.logLine.empty()) {
        EXPECT_TRUE(logs.anyLineContains(c.logLine)) << c.logLine;
    }
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::fill), c.fills);
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::request), 1);
}

// A no-fill passes REQUPPER like a fill and differs only afterwards, whereas the timeout and the
// server error go from REQDOWN directly to their failure report. The case name becomes part of the
// test's name, so it must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, QORSdkOutcomeTest,
                         ::testing::Values(OutcomeCase{"fill",
                                                       EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill),
                                                       {"REQDOWN", "REQUPPER", "FILL", "FILL_COUNT"},
                                                       "",
                                                       "fill",
                                                       1,
                                                       QORNativeAdLoadStatus::success},
                                           OutcomeCase{"noFill",
                                                       jsonAnswer(R"({"id":"r1","nbr":204})"),
                                                       {"REQDOWN", "REQUPPER", "FILTER_FILL"},
                                                       "[WARNING][module=sdk][op=loadAd]",
                                                       "no_fill",
                                                       0,
                                                       QORNativeAdLoadStatus::noFill},
                                           OutcomeCase{"timeout",
                                                       jsonAnswer(EmbeddedAdService::fillResponseJson(), 0.6),
                                                       {"REQDOWN", "TIMEOUT"},
                                                       "ad request fail code=requestTimeout",
                                                       "failure",
                                                       0,
                                                       QORNativeAdLoadStatus::timeout},
                                           OutcomeCase{
                                               "serverError",
                                               EmbeddedAdService::answer(EmbeddedAdService::Fixture::serverError),
                                               {"REQDOWN", "ERROR"},
                                               "ad request fail code=invalidHTTPStatus",
                                               "failure",
                                               0,
                                               QORNativeAdLoadStatus::failed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QORSdkLoadTest, ANoFillIsLoggedWithItsPlacementAndTheTraceTellsTheDecision) {
    QORSdk& sdk = started();
    host.setAdAnswer(jsonAnswer(R"({"id":"r1","nbr":204})"));
    // The test supplies the context so that it knows the trace id and can pick out this load's
    // trace below.
    QORRequestContext context = QORRequestContext::make(QORErrorModule::ad, "loadAd");
    Received<Result<AdResponse>> received;
    QORSdkInternals::loadAd(sdk, request(), context, received.callback());
    ASSERT_TRUE(received.waitFor(1));
    // A no-fill answer is a response, not a failure.
    ASSERT_TRUE(received.first().has_value());
    EXPECT_TRUE(received.first()->strategyDecision.has_value());
    EXPECT_TRUE(logs.anyLineContains("[event=no_fill] no fill mediaSiteId=ms-native-1"));

    // The pipeline's own entries, between which the service records its own.
    std::vector<std::string> details;
    for (const auto& trace : QORAdTracker::shared().snapshot(200).recentTraces) {
        // The tracker is shared, and a snapshot may hold traces of other loads.
        if (trace.traceId != context.traceId) continue;
        for (const auto& event : trace.events) {
            // Searching backwards from position 0 can match only at the very start, so this drops
            // details that begin with the service prefix. Events with no detail are skipped too.
            if (event.detail && event.detail->rfind("service.", 0) != 0) details.push_back(*event.detail);
        }
    }
    const std::vector<std::string> expected = {"loadAd start",
                                               "api_only_local_default reason=local_default_unknown_local_default_rule",
                                               "request success no_fill"};
    EXPECT_EQ(details, expected);
    // The diagnostics were emptied in SetUp, so the single snapshot is the decision of this load.
    const auto snapshots = QORStrategyDiagnostics::shared().dump(8);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].find("not_limited"), std::string::npos) << snapshots[0];
}

TEST_F(QORSdkLoadTest, TheConvenienceLoadBuildsItsRequest) {
    QORSdk& sdk = started();
    struct Case {
        std::string tag;
        double width;
        double height;
        std::string sentTag;
        std::int64_t sentWidth;
        std::int64_t sentHeight;
    };
    // Sizes are cut toward zero: 320.9 becomes 320 and -7.9 becomes -7, where rounding down would
    // give -8. Infinity, NaN and 1e300 become 0, since none fits a 64-bit integer and a plain cast
    // of them is undefined. A blank tag is replaced by the placement id, conv-1.
    const std::vector<Case> cases = {
        {"  ", 320.9, 50.2, "conv-1", 320, 50},
        {"tag-x", std::numeric_limits<double>::infinity(), -7.9, "tag-x", 0, -7},
        {"tag-y", std::nan(""), 1e300, "tag-y", 0, 0},
    };
    for (const auto& c : cases) {
        const std::size_t before = host.adRequestCount();
        Received<Result<AdResponse>> received;
        QORSdkInternals::loadAd(sdk, "conv-1", c.tag, 3, c.width, c.height, 1, std::nullopt, 0, received.callback());
        ASSERT_TRUE(received.waitFor(1));
        // The second row ends here with 0 by -7 and the third with 0 by 0: a side that is not
        // positive is enough to stop the load before it is sent.
        if (c.sentWidth <= 0 || c.sentHeight <= 0) {
            // A size the decision cannot complete never reaches the service.
            EXPECT_EQ(received.first().error().code, QORErrorCode::missingSizeAfterStrategyDecision);
            EXPECT_EQ(host.adRequestCount(), before);
            continue;
        }
        // Exactly one more request, so the last recorded body is sure to be this load's.
        ASSERT_EQ(host.adRequestCount(), before + 1);
        const auto json = platform::JsonValue::parse(host.adRequestBodies().back());
        ASSERT_TRUE(json);
        EXPECT_EQ((*json)["imp"]["tagid"].asString(), c.sentTag);
        EXPECT_EQ((*json)["imp"]["natives"]["w"].asInt64(), c.sentWidth);
        EXPECT_EQ((*json)["imp"]["natives"]["h"].asInt64(), c.sentHeight);
    }
}

// ---- support operations -----------------------------------------------------------------------------------

Bid priced(std::optional<std::int64_t> price, std::optional<std::string> id) {
    // Sets only the price and id that the ranking compares. Passing nullopt for either produces
    // the bid that lacks it.
    return Bid::make({.id = std::move(id), .price = price});
}

TEST(QORSdkSupport, SortedBidsPutHigherPricesFirstThenIdsAndNoPriceLast) {
    AdResponse response;
    // The middle seat has no bid list and must simply be passed over. Equal prices of 300 are
    // spread over two seats, so the order cannot come from sorting each seat on its own.
    response.seatbid = std::vector<SeatBid>{
        SeatBid{std::vector<Bid>{priced(300, "b"), priced(std::nullopt, "x")}},
        SeatBid{std::nullopt},
        SeatBid{std::vector<Bid>{priced(300, "a"), priced(500, "c"), priced(300, std::nullopt)}},
    };
    std::vector<std::string> order;
    for (const Bid& bid : QORSdkInternals::sortedBids(response)) order.push_back(bid.id.value_or("<none>"));
    // 500 leads. Among the three at 300 a missing id counts as the empty string and so comes
    // before a and b. The bid with no price is last, whatever its id.
    EXPECT_EQ(order, (std::vector<std::string>{"c", "<none>", "a", "b", "x"}));
    EXPECT_EQ(QORSdkInternals::firstUsableBid(response)->id, "c");
    // The ranking without copies: the same order, each entry the response's own bid.
    const auto ranked = QORSdkInternals::rankedBids(response);
    ASSERT_EQ(ranked.size(), order.size());
    // Addresses are compared, not values: the first entry has to be the bid c inside the third
    // seat. The entries refer into the response, which must therefore outlive the ranking.
    EXPECT_EQ(&ranked.front().get(), &(*(*response.seatbid)[2].bid)[1]);
    EXPECT_EQ(&ranked.back().get(), &(*(*response.seatbid)[0].bid)[1]);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(ranked[i].get().id.value_or("<none>"), order[i]);

    // Of two bids that rank alike the first in the response wins, in the sorted list as in the scan.
    AdResponse twins;
    // Price and id are equal, so only the position in the response can decide. The impid plays no
    // part in the ranking and shows which twin won.
    twins.seatbid = std::vector<SeatBid>{SeatBid{std::vector<Bid>{
        Bid::make({.id = "t", .impid = "first", .price = 9}), Bid::make({.id = "t", .impid = "second", .price = 9})}}};
    EXPECT_EQ(QORSdkInternals::sortedBids(twins).front().impid, "first");
    EXPECT_EQ(QORSdkInternals::rankedBids(twins).front().get().impid, "first");
    EXPECT_EQ(QORSdkInternals::bestBid(twins)->impid, "first");

    // With no seats at all the lists are empty and the search for a usable bid finds none; neither
    // counts as an error.
    EXPECT_TRUE(QORSdkInternals::sortedBids(AdResponse{}).empty());
    EXPECT_TRUE(QORSdkInternals::rankedBids(AdResponse{}).empty());
    EXPECT_FALSE(QORSdkInternals::firstUsableBid(AdResponse{}).has_value());
}

// Enough bids that the sort leaves its small-list path; few prices and ids, so most bids tie with others, some
// across seats. Each tie keeps the answer's order.
TEST(QORSdkSupport, RankedBidsKeepTheAnswersOrderAmongManyTies) {
    AdResponse response;
    std::vector<SeatBid> seats(3);
    // Runs on across the seats, from 0 to 89, and is stored as the impid, so each bid carries its
    // original position through the ranking.
    std::size_t place = 0;
    for (auto& seat : seats) {
        seat.bid = std::vector<Bid>{};
        for (int i = 0; i < 30; ++i, ++place) {
            // Place 2 and place 8 both get 100 + 2 = 102 and the id a, so they tie and 2 has to
            // come first. Place 32 in the second seat ties with them as well. Every seventh place
            // has no price and every fifth no id.
            const std::optional<std::int64_t> price =
                place % 7 == 0 ? std::nullopt : std::optional<std::int64_t>(100 + static_cast<std::int64_t>(place % 3));
            const std::optional<std::string> id =
                place % 5 == 0 ? std::nullopt : std::optional<std::string>(place % 2 == 0 ? "a" : "b");
            Bid bid = Bid::make({.id = id, .impid = std::to_string(place), .price = price});
            seat.bid->push_back(std::move(bid));
        }
    }
    response.seatbid = std::move(seats);
    const auto ranked = QORSdkInternals::rankedBids(response);
    ASSERT_EQ(ranked.size(), place);
    // Maps a missing price below all the prices used here, which matches its place at the end. The
    // helper below likewise maps a missing id to the empty string, ahead of a and b.
    const auto priceOf = [](const Bid& bid) { return bid.price.value_or(INT64_MIN); };
    const auto idOf = [](const Bid& bid) { return bid.id.value_or(""); };
    // Together with the equal sizes, no place seen twice means that each bid occurs exactly once.
    std::vector<bool> seen(place, false);
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        const Bid& bid = ranked[i].get();
        const std::size_t at = std::stoul(*bid.impid);
        // Has to be fatal: the next lines use the number as an index into seen.
        ASSERT_LT(at, place);
        EXPECT_FALSE(seen[at]) << "bid " << at << " twice";
        seen[at] = true;
        if (i == 0) continue;
        const Bid& before = ranked[i - 1].get();
        ASSERT_GE(priceOf(before), priceOf(bid)) << "at " << i;
        // Neighbours are compared key by key. A different price settles the pair, so ids are
        // looked at only for equal prices and positions only for equal ids.
        if (priceOf(before) != priceOf(bid)) continue;
        ASSERT_LE(idOf(before), idOf(bid)) << "at " << i;
        if (idOf(before) == idOf(bid)) {
            EXPECT_LT(std::stoul(*before.impid), at) << "tie out of order at " << i;
        }
    }
    // The scan for the best bid has to agree with the sort on the very same object. Here that is
    // place 5, the first with the price 102 and no id.
    EXPECT_EQ(&ranked.front().get(), QORSdkInternals::bestBid(response));
}

TEST(QORSdkSupport, AnImageCountsWhenItHasTextBetweenItsBlanks) {
    const auto withImages = [](std::optional<std::vector<std::string>> images) {
        return Bid::make({.images = std::move(images)});
    };
    EXPECT_FALSE(QORSdkInternals::hasImageURL(withImages(std::nullopt)));
    // Blanks include tabs and line breaks, so a list may have entries and still offer no image.
    EXPECT_FALSE(QORSdkInternals::hasImageURL(withImages(std::vector<std::string>{" \n\t", ""})));
    // One usable entry is enough, even when it follows an empty one and has blanks around it.
    EXPECT_TRUE(QORSdkInternals::hasImageURL(withImages(std::vector<std::string>{"", "  a.jpg  "})));
}

TEST_F(QORSdkLoadTest, OnlyTheStoredHolderRemovesItsTableEntry) {
    QORSdk& sdk = started();
    host.holdAds();
    QORRequestContext context = QORRequestContext::make(QORErrorModule::ad, "loadAd");
    Received<Result<AdResponse>> received;
    ASSERT_TRUE(QORSdkInternals::loadAd(sdk, request(), context, received.callback()));
    // Uses the right request id with a holder that was never stored. Removal also compares the
    // holder, so cleanup by one load cannot take out an entry that belongs to another.
    QORSdkInternals::removeActiveLoadTask(sdk, context.requestId, std::make_shared<QORAdLoadTaskHolder>());
    EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), 1u);
    host.releaseAds();
    ASSERT_TRUE(received.waitFor(1));
    // Shows that the entry had not become stuck: the load's own holder still removes it at the
    // end.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return QORSdkInternals::activeLoadCount(sdk) == 0; }));
}

// Loads one after another: from the second on, each enters the table of running loads through the entry the one
// before it left. A finished load must hold nothing of its own there.
TEST_F(QORSdkLoadTest, AFinishedLoadKeepsNothingOfItsOwnAlive) {
    QORSdk& sdk = started();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto sentinel = std::make_shared<int>(round);
        // Watches the sentinel without owning it, so it expires only when the last copy of the
        // completion has been destroyed.
        const std::weak_ptr<int> watched = sentinel;
        Received<Result<AdResponse>> received;
        // The sentinel is moved into the completion, leaving the test no reference of its own.
        // From here on its lifetime shows how long the load keeps the callback.
        auto task = QORSdkInternals::loadAd(sdk, request(), std::nullopt,
                                            [sentinel = std::move(sentinel), deliver = received.callback()](
                                                Result<AdResponse> outcome) { deliver(std::move(outcome)); });
        ASSERT_TRUE(task);
        ASSERT_TRUE(received.waitFor(1));
        EXPECT_TRUE(received.first().has_value());
        // The test still holds the task handle here, so a finished task must let go of its
        // completion too. The release may come after the callback on another thread, hence the
        // wait for both conditions.
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task->isFinished() && watched.expired(); }, 20));
        EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), 0u);
    }
}

TEST_F(QORSdkLoadTest, AStartLaterThanNowMeasuresZero) {
    started();
    logs.clear();
    const std::int64_t now = platform::Clock::current()->uptimeNanos();
    // A start five seconds in the future would give a negative duration; the metric reports 0
    // instead.
    QORSdkInternals::logStageMetric("probe", "ok", now + 5'000'000'000);
    // Subtracting the smallest 64-bit value from the current time exceeds the range of the type.
    // The test asks only that a line with some duration is still written, not for a particular
    // number.
    QORSdkInternals::logStageMetric("probe2", "ok", std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(logs.anyLineContains("metric stage=probe outcome=ok durationMs=0"));
    EXPECT_TRUE(logs.anyLineContains("metric stage=probe2 outcome=ok durationMs="));
}

}  // namespace
}  // namespace qor
