/*
 * Drives the SDK object through start-up, restart, suspension and shutdown against an embedded
 * service, and checks what each step leaves behind: the status number, the set of services,
 * running loads, the stored configuration and the shared logging objects. SdkTestHost supplies the
 * SDK, its configurations and the scripted answers, while QORSdkInternals reads state that the
 * public calls do not show. Outcomes that come late are collected and waited for; those given at
 * once are counted without a wait, which is itself part of the check. The tracker, recorder,
 * logger and metrics are shared by the process, so the fixture turns the first two off after each
 * test.
 */
#include "qor/core/QORSdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qor/base/QORSDKVersion.h"
#include "qor/core/QORSdkInternals.h"
#include "qor/core/QorInitializerImpl.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/Task.h"
#include "qor/protocol_v2/QORSDKV2DiagnosticClient.h"
#include "qor/protocol_v2/QORSDKV2EventClient.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/reporting/ReportService.h"
#include "qor/response/AdRequestService.h"
#include "qor/response/AdResponse.h"
#include "qor/strategy/QORStrategyManager.h"
#include "qor/strategy/StrategyService.h"
#include "qor/util/CryptoService.h"
#include "testing/AdRequestFixtures.h"
#include "testing/LogCapture.h"
#include "testing/SdkTestHost.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;
using testkit::EmbeddedSDKV2Service;
using testkit::Received;
using testkit::SdkTestHost;

// Takes one purpose out of an otherwise permissive consent, so a refusal can only come from the
// missing ad delivery.
QORConsentConfig consentWithoutAdDelivery() {
    QORConsentConfig::Fields fields = testkit::permissiveConsentFields();
    fields.purposeGrants.erase(QORConsentConfig::Purpose::adDelivery);
    return QORConsentConfig(fields);
}

// Every service a start-up builds, to tell one start-up's set from another's.
struct ServiceSet {
    std::shared_ptr<StrategyService> strategy;
    std::shared_ptr<QORStrategyManager> manager;
    std::shared_ptr<InitPreflightService> preflight;
    std::shared_ptr<AdRequestService> adRequest;
    std::shared_ptr<ReportService> report;
    std::shared_ptr<CryptoService> crypto;

    // The set holds shared pointers, so it keeps a start-up's services alive after the SDK has
    // replaced them.
    static ServiceSet of(const QORSdk& sdk) {
        return {.strategy = QORSdkInternals::strategyService(sdk),
                .manager = QORSdkInternals::strategyManager(sdk),
                .preflight = QORSdkInternals::initPreflightService(sdk),
                .adRequest = QORSdkInternals::adRequestService(sdk),
                .report = QORSdkInternals::reportService(sdk),
                .crypto = QORSdkInternals::cryptoService(sdk)};
    }
    // Not the opposite of empty(): a set that is only partly built fails both, so a start-up or
    // suspension that stops halfway is caught either way.
    bool complete() const { return strategy && manager && preflight && adRequest && report && crypto; }
    bool empty() const { return !strategy && !manager && !preflight && !adRequest && !report && !crypto; }
    // Compares addresses pair by pair. This is sound because both sets own their services: a new
    // one cannot have been given the address of an old one already freed. Two null members count
    // as shared, so check complete() as well.
    bool sharesNothingWith(const ServiceSet& o) const {
        return strategy != o.strategy && manager != o.manager && preflight != o.preflight && adRequest != o.adRequest &&
               report != o.report && crypto != o.crypto;
    }
};

AdLoadRequest nativeRequest(const std::string& placement) {
    AdLoadRequest request = testkit::nativeLoadRequest();
    request.mediaSiteId = placement;
    request.renderMode = QORAdRenderMode::appNative;
    return request;
}

class QORSdkTest : public ::testing::Test {
protected:
    // Start-up may have enabled both, and they live on after the fixture.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
    }

    // Starts a load whose answer is held, and waits until the service has it.
    std::optional<platform::Task<void>> startHeldLoad(const std::string& placement,
                                                      Received<Result<AdResponse>>& received) {
        // Call host.holdAds() first, or the answer is not held. Counting from the present total
        // lets a second load start while another is already held. The caller's received must
        // outlive the load, since its callback is handed over here. The task is empty if the load
        // was refused at once.
        const std::size_t before = host.adRequestCount();
        auto task = QORSdkInternals::loadAd(*host.sdk, nativeRequest(placement), std::nullopt, received.callback());
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return host.adRequestCount() > before; }, 20));
        return task;
    }

    // The ASSERT leaves only this helper, not the calling test; it is there so that error() is not
    // read from a successful outcome.
    static void expectCancelled(const Result<AdResponse>& outcome) {
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().code, QORErrorCode::requestCancelled);
        EXPECT_EQ(outcome.error().debugDescription, "load cancelled");
        EXPECT_EQ(outcome.error().context.operation, "loadAd");
    }

    // Declared before host, so the capture is in place while the host is built and until after it
    // is destroyed.
    testkit::LogCapture logs;
    SdkTestHost host;
};

// ---- status -----------------------------------------------------------------------------------------------

TEST_F(QORSdkTest, StatusFollowsStartUpFailureAndShutdown) {
    QORSdk& sdk = *host.sdk;
    // The status numbers seen in this test: 0 before start-up and after shutdown, 1 after a good
    // start-up, 2 after a failed one.
    EXPECT_EQ(sdk.getInitializationStatus(), 0);

    sdk.initialize(host.configuration());
    EXPECT_EQ(sdk.getInitializationStatus(), 1);
    EXPECT_TRUE(ServiceSet::of(sdk).complete());

    QORConfiguration invalid = host.configuration();
    // Two spaces count as an empty id. The failed start-up does not fall back to the running one
    // before it: the old configuration and services go as well.
    invalid.appId = "  ";
    sdk.initialize(invalid);
    EXPECT_EQ(sdk.getInitializationStatus(), 2);
    EXPECT_FALSE(sdk.configuration().has_value());
    EXPECT_TRUE(ServiceSet::of(sdk).empty());
    ASSERT_TRUE(sdk.initializationError().has_value());
    EXPECT_EQ(sdk.initializationError()->code, QORErrorCode::missingAppInfo);
    // The gate falls back to the record that allows nothing.
    EXPECT_FALSE(QORSdkInternals::privacyGate(sdk).canRequestAds());
    EXPECT_TRUE(logs.anyLineContains("appId is empty"));

    // Shutdown also clears the stored error, so the status returns to 0 and does not stay at 2.
    sdk.shutdown();
    EXPECT_EQ(sdk.getInitializationStatus(), 0);
    EXPECT_FALSE(sdk.initializationError().has_value());
    EXPECT_EQ(sdk.getSDKVersion(), "0.4.0-beta");
}

TEST_F(QORSdkTest, ReInitialisingCancelsEveryLoadOnceAndBuildsOneFreshServiceSet) {
    QORSdk& sdk = *host.sdk;
    sdk.initialize(host.configuration());
    // Kept until the end of the test, so that the new services can be compared with these.
    const ServiceSet first = ServiceSet::of(sdk);
    const std::uint64_t generation = QORSdkInternals::runtimeGeneration(sdk);

    // Holding comes before the loads, so that both are still running when the SDK is started
    // again.
    host.holdAds();
    Received<Result<AdResponse>> a;
    Received<Result<AdResponse>> b;
    auto taskA = startHeldLoad("ms-a", a);
    auto taskB = startHeldLoad("ms-b", b);
    ASSERT_TRUE(taskA && taskB);
    EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), 2u);

    sdk.initialize(host.configuration());
    // Waits for the tasks and not for the completions: a count taken as soon as the first
    // completion came could miss a second one.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return taskA->isFinished() && taskB->isFinished(); }));
    // A finished task calls nothing more: each completion came exactly once.
    ASSERT_EQ(a.count(), 1u);
    ASSERT_EQ(b.count(), 1u);
    expectCancelled(a.first());
    expectCancelled(b.first());
    EXPECT_EQ(QORSdkInternals::activeLoadCount(sdk), 0u);
    // One restart moves the generation by exactly one, however many loads it cancels.
    EXPECT_EQ(QORSdkInternals::runtimeGeneration(sdk), generation + 1);

    const ServiceSet second = ServiceSet::of(sdk);
    EXPECT_TRUE(second.complete());
    EXPECT_TRUE(second.sharesNothingWith(first));
    // A cancelled load logs no request failure.
    EXPECT_FALSE(logs.anyLineContains("ad request fail"));
}

TEST_F(QORSdkTest, ReInitialisingDropsTheOldEventClientsUnsentEvents) {
    // Flushes wait on the installed clock: a manual one holds them, so the queue is what start-up leaves.
    platform::ScopedClock clock(std::make_shared<platform::ManualClock>());
    QORSdk& sdk = *host.sdk;
    Received<Result<void>> started;
    sdk.initialize(host.sdkV2Configuration(), started.callback());
    // The wait lets the bootstrap finish, so the event client read next belongs to a start-up that
    // is complete.
    ASSERT_TRUE(started.waitFor(1));
    ASSERT_TRUE(started.first().has_value());

    // This reference keeps the old client alive after the restart, so its queue can still be
    // examined.
    auto oldClient = QORSdkInternals::sdkV2EventClient(sdk);
    ASSERT_TRUE(oldClient);
    const Bid bid = Bid::make({.id = "b1", .impid = "ms-native-1"});
    oldClient->enqueue(ReportEventType::show, &bid, "req_1", "trace-1", "ms-native-1", QORAdType::native);
    oldClient->enqueue(ReportEventType::click, &bid, "req_1", "trace-1", "ms-native-1", QORAdType::native);
    // Establishes that there is something to drop; without it the zero after the restart would
    // prove nothing.
    ASSERT_EQ(oldClient->pendingCount(), 2u);
    ASSERT_TRUE(oldClient->hasScheduledFlush());

    sdk.initialize(host.sdkV2Configuration());
    // Checked straight after initialize returns, with no wait: the old queue and its flush are
    // gone by then.
    EXPECT_EQ(oldClient->pendingCount(), 0u);
    EXPECT_FALSE(oldClient->hasScheduledFlush());
    ASSERT_TRUE(QORSdkInternals::sdkV2EventClient(sdk));
    EXPECT_NE(QORSdkInternals::sdkV2EventClient(sdk), oldClient);
    // Separates dropping from sending: an empty queue alone could also mean that the restart
    // flushed it.
    EXPECT_TRUE(host.service.sdkV2().received(EmbeddedSDKV2Service::kEventsPath).empty());
}

TEST_F(QORSdkTest, StartUpLinesDependOnDebugLoggingAndTheRecorderNeedsBoth) {
    QORConfiguration quiet = host.configuration();
    // Only one of the recorder's two switches is on here, so it stays off; the tracker is enabled
    // without debug logging.
    quiet.debugLogEnabled = false;
    quiet.enableTraceRecorder = true;
    host.sdk->initialize(quiet);
    EXPECT_FALSE(QORAdEventRecorder::shared().isEnabled());
    EXPECT_TRUE(QORAdTracker::shared().isEnabled());
    // Has to come before the second start-up, which writes this very line.
    EXPECT_FALSE(logs.anyLineContains("init appId="));

    host.sdk->initialize(host.configuration());
    EXPECT_TRUE(QORAdEventRecorder::shared().isEnabled());
    const std::string base = host.service.baseUrl();
    EXPECT_TRUE(logs.anyLineContains("init appId=app-demo-1 appBundle=com.example.qordemo strategyBaseURL="));
    EXPECT_TRUE(logs.anyLineContains("metric stage=init outcome=success durationMs="));
}

// Each start-up both stores a configuration and sets the logger. If two of them interleaved, the
// SDK could keep one configuration while the logger kept the settings of the other.
TEST_F(QORSdkTest, OfTwoStartUpsAtOnceTheLoggerKeepsTheSettingsOfTheOneThatStays) {
    QORConfiguration verbose = host.configuration();
    verbose.enableVerboseNetworkLog = true;
    QORConfiguration plain = host.configuration();
    plain.enableVerboseNetworkLog = false;
    int mismatches = 0;
    // The overlap depends on timing, so one round proves little; many rounds give a bad
    // interleaving a chance to show.
    for (int round = 0; round < 300; ++round) {
        // Each thread raises this and spins until it reads 2, so both call initialize as close
        // together as possible.
        std::atomic<int> ready{0};
        const auto startWith = [&](const QORConfiguration& configuration) {
            // The configuration is copied into the thread because the argument may be a temporary.
            // ready is captured by reference, which holds because both threads are joined before
            // the round ends.
            return std::thread([&, configuration] {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                host.sdk->initialize(configuration);
            });
        };
        // Rounds take turns at which thread gets the verbose configuration, so neither setting
        // gains from being started first.
        std::thread first = startWith(round % 2 == 0 ? verbose : plain);
        std::thread second = startWith(round % 2 == 0 ? plain : verbose);
        first.join();
        second.join();
        const auto kept = host.sdk->configuration();
        ASSERT_TRUE(kept);
        // Either configuration may win; only a disagreement between the winner and the logger
        // counts.
        if (QORLogger::shared().shouldLogVerboseNetwork() != kept->enableVerboseNetworkLog) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

// ---- the second-generation bootstrap ----------------------------------------------------------------------

TEST_F(QORSdkTest, AFailedBootstrapReachesTheCompletionAndLeavesTheSdkInitialized) {
    host.service.scriptNext(EmbeddedSDKV2Service::kInitPath, {.status = 500, .body = "down"});
    Received<Result<void>> started;
    host.sdk->initialize(host.sdkV2Configuration(), started.callback());
    ASSERT_TRUE(started.waitFor(1));
    EXPECT_FALSE(started.first().has_value());
    // The bootstrap is a separate step after start-up: its failure goes to the completion but does
    // not turn the status into 2.
    EXPECT_EQ(host.sdk->getInitializationStatus(), 1);
    EXPECT_FALSE(QORSDKV2Runtime::shared().currentConfigSnapshot().has_value());
}

TEST_F(QORSdkTest, AShutdownDuringTheBootstrapMakesItStaleAndLeavesTheRuntimeEmpty) {
    // The init answer comes late, so the shutdown arrives while the bootstrap waits for it.
    host.service.scriptNext(EmbeddedSDKV2Service::kInitPath, {.status = 500, .body = "late", .delaySeconds = 0.3});
    Received<Result<void>> started;
    host.sdk->initialize(host.sdkV2Configuration(), started.callback());
    host.sdk->shutdown();
    ASSERT_TRUE(started.waitFor(1));
    ASSERT_FALSE(started.first().has_value());
    // The scripted answer is a 500, yet the error is a cancellation: being stale decides the
    // outcome, not what the late answer said.
    EXPECT_EQ(started.first().error().code, QORErrorCode::requestCancelled);
    // Read after the bootstrap has ended, to show that its late end does not bring the SDK back to
    // a started state.
    EXPECT_EQ(host.sdk->getInitializationStatus(), 0);
    EXPECT_FALSE(QORSDKV2Runtime::shared().currentSession().has_value());
}

TEST_F(QORSdkTest, DiagnosticsAreNotReadyBeforeTheBootstrapStoredItsSnapshot) {
    host.service.scriptNext(EmbeddedSDKV2Service::kInitPath, {.status = 500, .body = "down"});
    Received<Result<void>> started;
    host.sdk->initialize(host.sdkV2Configuration(), started.callback());
    // With the bootstrap over and failed, the snapshot is surely absent and not merely late, so
    // the refusal below does not depend on timing.
    ASSERT_TRUE(started.waitFor(1));
    Received<Result<QORSDKV2DiagnosticResult>> diagnostics;
    host.sdk->requestDiagnostics("trace-1", {"requestTimeout"}, diagnostics.callback());
    ASSERT_EQ(diagnostics.count(), 1u);  // at once, on this thread
    ASSERT_FALSE(diagnostics.first().has_value());
    EXPECT_EQ(diagnostics.first().error().debugDescription, "SDK V2 diagnostic is not ready");
    EXPECT_EQ(diagnostics.first().error().context.operation, "requestDiagnostics");
}

// ---- consent ----------------------------------------------------------------------------------------------

TEST_F(QORSdkTest, AConsentWithoutAdDeliverySuspendsAndALaterConsentRestarts) {
    QORSdk& sdk = *host.sdk;
    sdk.initialize(host.configuration());
    host.holdAds();
    Received<Result<AdResponse>> load;
    auto task = startHeldLoad("ms-a", load);
    ASSERT_TRUE(task);
    // Shows that the metric was above zero, so the zero read after the suspension means it was
    // reset.
    ASSERT_GT(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::request), 0);
    const std::uint64_t generation = QORSdkInternals::runtimeGeneration(sdk);

    // An empty result means the consent was accepted; here the returned error tells the host that
    // advertising is now off.
    const std::optional<QORError> refused = sdk.updateConsent(consentWithoutAdDelivery());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, QORErrorCode::trackingPermissionDenied);
    EXPECT_EQ(refused->errorLevel, QORErrorLevel::warning);
    EXPECT_EQ(refused->debugDescription, "advertising is disabled until valid consent is provided");
    // A suspension drops the services but is not a failed start-up, so the status stays 1. Do not
    // take a status of 1 to mean that services exist.
    EXPECT_EQ(sdk.getInitializationStatus(), 1);
    EXPECT_TRUE(ServiceSet::of(sdk).empty());
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::request), 0);
    EXPECT_FALSE(QORAdEventRecorder::shared().isEnabled());
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return task->isFinished(); }));
    ASSERT_EQ(load.count(), 1u);
    expectCancelled(load.first());

    // Suspended: loads are refused by the consent check, before any service is needed.
    Received<Result<AdResponse>> refusedLoad;
    // Refused before a task exists: nothing is returned to wait for, and the completion has
    // already run.
    EXPECT_FALSE(QORSdkInternals::loadAd(sdk, nativeRequest("ms-b"), std::nullopt, refusedLoad.callback()));
    ASSERT_EQ(refusedLoad.count(), 1u);
    EXPECT_EQ(refusedLoad.first().error().code, QORErrorCode::trackingPermissionDenied);

    // No initialize call is needed: accepting a full consent builds the services again.
    EXPECT_FALSE(sdk.updateConsent(testkit::fullConsent()).has_value());
    EXPECT_TRUE(ServiceSet::of(sdk).complete());
    // The suspension and the restart each count, so a generation of 1 before them must be 3 or
    // more here.
    EXPECT_GT(QORSdkInternals::runtimeGeneration(sdk), generation + 1);
}

TEST_F(QORSdkTest, WithdrawingBeforeStartUpRefusesYetRecordsTheWithdrawal) {
    // The call returns an error, but the consent state has still changed. The error names
    // updateConsent as its operation, which is what a host will find in it.
    const auto refused = host.sdk->withdrawConsent();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, QORErrorCode::configurationMissing);
    EXPECT_EQ(refused->debugDescription, "sdk not initialized");
    EXPECT_EQ(refused->context.operation, "updateConsent");
    EXPECT_EQ(host.sdk->consentState(), QORConsentConfig::State::withdrawn);
}

TEST_F(QORSdkTest, DeletingUserDataSuspendsOnlyAConfiguredSdk) {
    // No start-up has run to enable metrics, so the test does it; otherwise the click might not be
    // counted.
    QORMetricsCollector::shared().setEnabled(true);
    QORMetricsCollector::shared().increment(QORMetricKey::click);
    host.sdk->deleteUserData();
    // Without a configuration there is nothing to suspend, so the click is still there.
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::click), 1);

    host.sdk->initialize(host.configuration());
    QORMetricsCollector::shared().increment(QORMetricKey::click);
    host.sdk->deleteUserData();
    EXPECT_EQ(QORMetricsCollector::shared().snapshot().valueFor(QORMetricKey::click), 0);
    EXPECT_EQ(host.sdk->getInitializationStatus(), 1);
    // The services are gone although the gate checked below still allows ads: an empty set does
    // not imply that consent was refused.
    EXPECT_TRUE(ServiceSet::of(*host.sdk).empty());
    // The consent stays.
    EXPECT_TRUE(QORSdkInternals::privacyGate(*host.sdk).canRequestAds());
}

TEST_F(QORSdkTest, SplashPlusAutoCloseIsClampedOrOff) {
    // -1 stands for off, and is also the answer while there is no configuration.
    EXPECT_EQ(host.sdk->getSplashPlusAutoClose(), -1);
    // Each pair is the configured value and the expected one. Zero and below mean off; anything
    // above is kept between 3000 and 30000, so 1 rises to 3000, 45000 falls to 30000 and 12000
    // stays.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {{0, -1},        {-5, -1},       {1, 3000},
                                                                      {12000, 12000}, {30000, 30000}, {45000, 30000}};
    for (const auto& [configured, expected] : cases) {
        QORConfiguration configuration = host.configuration();
        configuration.splashPlusAutoCloseMilliseconds = configured;
        host.sdk->initialize(configuration);
        EXPECT_EQ(host.sdk->getSplashPlusAutoClose(), expected) << configured;
    }
}

// ---- switches ---------------------------------------------------------------------------------------------

TEST_F(QORSdkTest, SwitchesEditTheStoredConfigurationOnlyAfterStartUp) {
    QORSdk& sdk = *host.sdk;
    // There is no stored configuration to edit yet, so both calls do nothing, and the missing log
    // lines are how that shows.
    sdk.setSDKEnabled(false);
    sdk.setPlacementEnabled("p1", false);
    EXPECT_FALSE(logs.anyLineContains("set sdkEnabled="));
    EXPECT_FALSE(logs.anyLineContains("set placement="));

    sdk.initialize(host.configuration());
    sdk.setSDKEnabled(false);
    EXPECT_FALSE(sdk.configuration()->sdkEnabled);
    EXPECT_TRUE(logs.anyLineContains("set sdkEnabled=false"));
    sdk.setSDKEnabled(true);

    // Disabling twice leaves a single id in the set, so the one enabling call below is enough to
    // undo both.
    sdk.setPlacementEnabled("p1", false);
    sdk.setPlacementEnabled("p1", false);
    EXPECT_EQ(sdk.configuration()->disabledPlacementIds, std::set<std::string>{"p1"});
    sdk.setPlacementEnabled("p1", true);
    EXPECT_TRUE(sdk.configuration()->disabledPlacementIds.empty());
    EXPECT_TRUE(logs.anyLineContains("set placement=p1 enabled=true"));
}

TEST_F(QORSdkTest, DebugLoggingKeepsOrSetsTheLevelAndTurnsTheRecorderWithIt) {
    QORSdk& sdk = *host.sdk;
    QORConfiguration configuration = host.configuration();
    configuration.logLevel = QORLogLevel::warning;
    sdk.initialize(configuration);

    // Called without a level, which keeps the configured one; the call further down passes a level
    // and replaces it.
    sdk.setDebugLogging(true);
    EXPECT_EQ(sdk.configuration()->logLevel, QORLogLevel::warning);
    EXPECT_TRUE(QORAdEventRecorder::shared().isEnabled());

    sdk.setDebugLogging(false, QORLogLevel::error);
    EXPECT_EQ(sdk.configuration()->logLevel, QORLogLevel::error);
    EXPECT_FALSE(sdk.configuration()->debugLogEnabled);
    EXPECT_FALSE(QORAdEventRecorder::shared().isEnabled());

    // With the trace recorder off in the configuration, debug logging alone must not switch the
    // recorder on.
    configuration.enableTraceRecorder = false;
    sdk.initialize(configuration);
    sdk.setDebugLogging(true);
    EXPECT_FALSE(QORAdEventRecorder::shared().isEnabled());
}

// ---- the Android-style initializer --------------------------------------------------------------------------

class RecordingCallback final : public QorInitializerRequestCallback {
public:
    void success(const std::string& message) override { add("success " + message); }
    void fail(std::int64_t code, const std::string& message) override {
        add("fail " + std::to_string(code) + " " + message);
    }
    void done() override { add("done"); }
    // Returns a copy made under the lock, so a test can compare it while another thread may still
    // be adding calls.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Turning every call into one string in one list lets a test check the order, the codes and
    // the messages with a single comparison.
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// edit changes a fresh host configuration, and calls is the whole expected sequence, so an extra
// or repeated callback fails the case too.
struct InitializerCase {
    const char* name;
    std::function<void(QORConfiguration&)> edit;
    std::vector<std::string> calls;
    std::int64_t status;
};

TEST_F(QORSdkTest, TheAndroidStyleInitializerTranslatesTheOutcome) {
    const std::string success = "success " + std::string(QORSDKVersion::kProductIdentifier);
    const std::vector<InitializerCase> cases = {
        {"valid", [](QORConfiguration&) {}, {success, "done"}, QorInitializerImpl::INITIALED},
        {"no app id",
         [](QORConfiguration& c) { c.appId = ""; },
         {"fail 4001 appId is empty", "done"},
         QorInitializerImpl::FAIL},
        {"V2 without a token",
         [this](QORConfiguration& c) {
             // Replaces the whole configuration and not just one field, so the token must be
             // blanked after it.
             c = host.sdkV2Configuration();
             c.authToken = " ";
         },
         {"fail 4002 sdkV2 authToken is empty", "done"},
         QorInitializerImpl::FAIL},
        {"bad base URL",
         [](QORConfiguration& c) { c.environment.apiHost = "ftp://x"; },
         {"fail 5002 strategyBaseURL is invalid", "done"},
         QorInitializerImpl::FAIL},
    };
    QorInitializerImpl initializer;
    // The cases follow one another without a shutdown between them, so the first failing case must
    // also replace the started state left by the valid one.
    for (const auto& c : cases) {
        QORConfiguration configuration = host.configuration();
        c.edit(configuration);
        auto callback = std::make_shared<RecordingCallback>();
        initializer.initSDK(nullptr, configuration, callback);
        // Without a bootstrap the callback has been told before initSDK returned.
        EXPECT_EQ(callback->calls(), c.calls) << c.name;
        EXPECT_EQ(QORSdk::status(), c.status) << c.name;
    }
    // The shared SDK outlives this test, so it is shut down here and not left with the last case's
    // failure.
    QorInitializerImpl::shutdown();
    EXPECT_EQ(QORSdk::status(), QorInitializerImpl::LOADING);
    EXPECT_EQ(&initializer.getAdManager(), &QORSdk::shared());
}

TEST_F(QORSdkTest, TheInitializerWaitsForTheBootstrapAndAStaleOneFailsWith5002) {
    auto callback = std::make_shared<RecordingCallback>();
    host.sdk->initialize(host.sdkV2Configuration(), callback);
    // Two calls make a finished sequence: the outcome, then done. Waiting for both keeps the check
    // from running between them.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return callback->calls().size() == 2; }));
    EXPECT_EQ(callback->calls().front(), "success " + std::string(QORSDKVersion::kProductIdentifier));

    host.service.scriptNext(EmbeddedSDKV2Service::kInitPath, {.status = 500, .body = "late", .delaySeconds = 0.3});
    auto stale = std::make_shared<RecordingCallback>();
    host.sdk->initialize(host.sdkV2Configuration(), stale);
    // Starts again while the first bootstrap still waits for its delayed answer, which makes that
    // bootstrap stale; its callback must still be told.
    host.sdk->initialize(host.configuration());
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return stale->calls().size() == 2; }));
    // rfind from position 0 tests for a prefix, so only the code is fixed and the message after it
    // may be anything.
    EXPECT_EQ(stale->calls().front().rfind("fail 5002 ", 0), 0u) << stale->calls().front();
    EXPECT_EQ(stale->calls().back(), "done");
}

}  // namespace
}  // namespace qor
