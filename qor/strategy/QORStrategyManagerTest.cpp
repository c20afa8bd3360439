/*
 * Tests how one ad load request ends in a decision or a refusal, and how a display style is picked
 * from a freshly fetched answer. Each test runs against a scripted service, a hand-driven clock
 * and a temporary cache directory, so cache age and fetch results are set exactly. A test usually
 * scripts the answer, calls resolve() and then compares the decision with the non-zero counters,
 * the calls the service received, and sometimes the diagnostics, trace or log. Metrics,
 * diagnostics, tracker and recorder are process-wide singletons, so the fixture resets or
 * reconfigures them around each test.
 */
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORStrategyManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORMetricsCollector.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/runtime/Clock.h"
#include "testing/AdRequestFixtures.h"
#include "testing/LogCapture.h"
#include "testing/StrategyFixtures.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::JsonValue;
namespace fixtures = testkit::StrategyFixtures;
using Counts = std::map<QORMetricKey, std::int64_t>;

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. Bad
// input therefore marks the test failed but still returns an empty response, and the test runs on.
StrategyResponse responseFrom(std::string_view body) {
    auto json = JsonValue::parse(body);
    EXPECT_TRUE(json.has_value()) << body;
    auto response = StrategyResponse::fromJson(json.value_or(JsonValue()));
    EXPECT_TRUE(response.has_value()) << body;
    return response.value_or(StrategyResponse{});
}

// The document is dereferenced unchecked, so `body` must hold one under "data". An answer made of
// flat fields only must not be passed here.
QORStrategyData documentFrom(std::string_view body) { return *responseFrom(body).strategyData; }

// A strategy for the native placement with the given fallback settings at the placement and global level.
std::string nativeDocument(std::string placementFallback, std::string globalFallback = "{}",
                           std::string frequency = "{}") {
    // The arguments are spliced in as raw JSON, so each must be a complete object; "{}" means that
    // nothing is set at that level. The lifetime of 60 seconds belongs together with the 61 second
    // step in cacheExpired(): change one and the other must follow.
    return R"({"code":0,"data":{"version":"v-test","ttlSeconds":60,"global":{"fallbackPolicy":)" + globalFallback +
           R"(},"placements":[{"mediaSiteId":"ms-native-1","adType":"native","fallbackPolicy":)" + placementFallback +
           R"(,"frequencyPolicy":)" + frequency + R"(,"mapping":[{"supplierId":"s1","channelCode":"api"}]}]}})";
}

// Answers from a script and counts the calls.
class FakeStrategyService final : public StrategyService {
public:
    // The default answer is a failure, so a test that scripts nothing exercises the failed fetch.
    Result<StrategyResponse> answer = std::unexpected(QORError(QORErrorCode::networkUnavailable, QORErrorContext{}));
    std::vector<StrategyRequest> requests;

    // The request is stored before the answer is returned, so failed fetches count in `requests`
    // too. The same scripted answer is given on every call until a test replaces it.
    Result<StrategyResponse> loadStrategy(const StrategyRequest& request) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        return answer;
    }

private:
    // Guards `requests` and the copying of `answer` inside loadStrategy only. Tests touch both
    // fields without the lock, which relies on no call running at that moment.
    std::mutex mutex_;
};

// Shared set-up for all tests here: the manager under test, the scripted service, the clock and
// the request history. Tests may replace `manager`, `frequency` or `config` midway to imitate a
// restart or another configuration.
class QORStrategyManagerTest : public ::testing::Test {
protected:
    // The manager is built last because makeManager() reads `root_`, which exists only once the
    // directory has been made. A failed ASSERT returns from SetUp early and leaves `manager` null.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor-strategymanager-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and `pattern` holds the real directory name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        QORMetricsCollector::shared().reset();
        QORMetricsCollector::shared().setEnabled(true);
        QORStrategyDiagnostics::shared().resetForTesting();
        QORAdTracker::shared().configure(true);
        QORAdEventRecorder::shared().configure(true);
        // No connection is made to this address, since the fake answers the fetches. It still
        // matters as text, because it becomes the environmentKey of the cache key.
        config = testkit::configurationFor("http://127.0.0.1:9");
        manager = makeManager();
    }
    // The tracker, recorder and diagnostics outlive the test, so they are switched off or cleared
    // for whatever runs next. Passing an error_code keeps a failed directory removal from throwing
    // out of the teardown.
    void TearDown() override {
        QORAdTracker::shared().configure(false);
        QORAdEventRecorder::shared().configure(false);
        QORStrategyDiagnostics::shared().resetForTesting();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Each call gives a cache with empty memory over the same directory, so saved files survive
    // while memory does not. The request history is whatever `frequency` points to at that moment;
    // unless a test replaces it first, the new manager keeps counting where the old one stopped.
    std::shared_ptr<QORStrategyManager> makeManager(double defaultTTL = 1800) {
        return std::make_shared<QORStrategyManager>(std::make_shared<QORStrategyCache>(root_ / "strategy", defaultTTL),
                                                    QORStrategyDecisionEngine(frequency),
                                                    QORStrategyDiagnostics::shared());
    }

    Result<QORAdLoadDecision> resolve(const std::shared_ptr<StrategyService>& strategyService,
                                      const AdLoadRequest& request = testkit::nativeLoadRequest()) {
        return manager->resolveDecision(request, context, config, strategyService);
    }

    // Dropping zero counters lets a test compare the whole map for equality. A counter that was
    // raised unexpectedly then fails the test just as a missing one does.
    static Counts counts() {
        Counts nonZero;
        for (const auto& [key, value] : QORMetricsCollector::shared().snapshot().counters) {
            if (value != 0) nonZero[key] = value;
        }
        return nonZero;
    }

    // Saves `body`'s document for the native placement and lets it expire.
    void cacheExpired(std::string_view body) {
        // The key is built from the same request and configuration that resolve() uses by default;
        // with any other key the entry would not be found. save() takes no time, so the clock must
        // move after it: saved at 0 with a lifetime of 60 seconds, the entry is expired at 61.
        const QORStrategyCacheKey key = QORStrategyManager::cacheKey(testkit::nativeLoadRequest(), config);
        ASSERT_TRUE(manager->cache()->save(documentFrom(body), key).has_value());
        clock->advance(61);
        manager = makeManager();  // a new process: nothing in memory
    }

    fs::path root_;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Declared after `clock` because members are initialised in declaration order and this one
    // takes the pointer. It puts the manual clock in place of the real one for the length of the
    // test, so time moves only through advance().
    platform::ScopedClock scopedClock{clock};
    // Kept outside the manager so that the history of requests can outlast a rebuilt manager, or
    // be replaced on purpose.
    std::shared_ptr<QORFrequencyController> frequency = std::make_shared<QORFrequencyController>();
    testkit::LogCapture logs;
    QORConfiguration config;
    // One context serves all resolves of a test, so their trace events share one traceId, by which
    // the trace test finds its own events.
    QORRequestContext context = QORRequestContext::make(QORErrorModule::strategy, "resolve");
    std::shared_ptr<QORStrategyManager> manager;
    std::shared_ptr<FakeStrategyService> service = std::make_shared<FakeStrategyService>();
};

TEST_F(QORStrategyManagerTest, TheKeyAndTheRequestComeFromTheConfigurationAndTheLoad) {
    const AdLoadRequest request = testkit::nativeLoadRequest();
    const QORStrategyCacheKey key = QORStrategyManager::cacheKey(request, config);
    // Compares the whole key, so a change in any of its parts shows up here. Such a change also
    // means that entries saved under the earlier key are no longer found.
    EXPECT_EQ(key, (QORStrategyCacheKey{.appId = "app-demo-1",
                                        .appBundle = "com.example.qordemo",
                                        .appVersion = "1.4.0",
                                        .sdkVersion = "0.4.0-beta",
                                        .platform = "ios",
                                        .environmentKey = "http://127.0.0.1:9",
                                        .mediaSiteId = "ms-native-1"}));
    // The spaces must survive: the token is passed on untrimmed, although a token of nothing but
    // whitespace stops the fetch in another test below.
    config.authToken = " token ";
    const StrategyRequest strategyRequest = QORStrategyManager::strategyRequest(request, config);
    EXPECT_EQ(strategyRequest.mediaSiteId, "ms-native-1");
    EXPECT_EQ(strategyRequest.appId, "app-demo-1");
    EXPECT_EQ(strategyRequest.osVersion, platform::OperatingSystem::current().versionString);
    EXPECT_EQ(strategyRequest.osType, "3");
    EXPECT_EQ(strategyRequest.token, " token ");
    EXPECT_EQ(strategyRequest.brand, "");
    EXPECT_EQ(strategyRequest.scanPackages, "");
}

TEST_F(QORStrategyManagerTest, AFreshCachedStrategyDecidesWithoutAFetch) {
    service->answer = responseFrom(fixtures::body(fixtures::Fixture::multiPlacement));
    ASSERT_TRUE(resolve(service).has_value());
    // Clears the miss and the fetch of the first load, so the counts below belong to the second
    // load alone.
    QORMetricsCollector::shared().reset();

    const auto decision = resolve(service);
    ASSERT_TRUE(decision.has_value()) << decision.error().description();
    EXPECT_EQ(decision->strategySource, QORStrategySource::memoryCache);
    // Still the one fetch from the first load; the second was answered from memory.
    EXPECT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(counts(), (Counts{{QORMetricKey::strategyCacheHit, 1}, {QORMetricKey::strategyDecisionSuccess, 1}}));

    // After a restart the file serves it (a new process has a new request history as well).
    frequency = std::make_shared<QORFrequencyController>();
    // Must come after `frequency` is replaced, because the decision engine takes the controller
    // here. The fixture allows two requests a minute and both were used above, so with the old
    // history this third load would be refused instead of showing the disk source.
    manager = makeManager();
    const auto fromDisk = resolve(service);
    ASSERT_TRUE(fromDisk.has_value());
    EXPECT_EQ(fromDisk->strategySource, QORStrategySource::diskCache);
    EXPECT_EQ(service->requests.size(), 1u);
}

TEST_F(QORStrategyManagerTest, AFetchedStrategyIsSavedAndDecidesAsRemote) {
    service->answer = responseFrom(fixtures::body(fixtures::Fixture::multiPlacement));
    const auto decision = resolve(service);
    ASSERT_TRUE(decision.has_value()) << decision.error().description();
    EXPECT_EQ(decision->strategySource, QORStrategySource::remote);
    EXPECT_EQ(decision->strategyVersion, "2024.05.01-3");
    ASSERT_TRUE(decision->placementStrategy.has_value());
    EXPECT_EQ(decision->placementStrategy->mediaSiteId, "ms-native-1");
    // The fetched document's own lifetime of 600 seconds sets the expiry, counted from the manual
    // clock, which has not moved since the fetch.
    EXPECT_EQ(decision->expiresAt, clock->now().addingTimeInterval(600));
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].token, "token-demo");
    EXPECT_EQ(counts(), (Counts{{QORMetricKey::strategyCacheMiss, 1},
                                {QORMetricKey::strategyFetchSuccess, 1},
                                {QORMetricKey::strategyDecisionSuccess, 1}}));
    // Reads through the manager's own cache under the key the load used, which shows that the
    // fetched document was saved and not just used once.
    const auto cached =
        manager->cache()->load(QORStrategyManager::cacheKey(testkit::nativeLoadRequest(), config), clock->now());
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->strategy, *service->answer->strategyData);
}

TEST_F(QORStrategyManagerTest, AFetchedStrategyWithoutLifetimeExpiresAfter1800SecondsWhateverTheCacheSays) {
    // The cache is given a default lifetime of 60 seconds on purpose. Had the decision borrowed
    // it, the expiry would be now + 60; the expected now + 1800 shows that the two defaults are
    // independent.
    manager = makeManager(60);
    service->answer = responseFrom(
        R"({"code":0,"data":{"placements":[{"mediaSiteId":"ms-native-1","mapping":[{"channelCode":"api"}]}]}})");
    const auto decision = resolve(service);
    ASSERT_TRUE(decision.has_value()) << decision.error().description();
    EXPECT_EQ(decision->expiresAt, clock->now().addingTimeInterval(1800));
    EXPECT_EQ(decision->fetchedAt, clock->now());
}

TEST_F(QORStrategyManagerTest, AResponseWithoutDocumentDecidesOnTheMappedFlatFields) {
    // strategyData stays unset, so the decision has to be built from the flat fields. The timeout
    // of 2500 comes out as 2.5 seconds, and the supplier is the fixed "legacy-api", which the
    // answer itself does not name.
    StrategyResponse flat;
    flat.code = 0;
    flat.mediaSiteId = "ms-native-1";
    flat.adType = 1;
    flat.timeOut = 2500;
    service->answer = flat;
    const auto decision = resolve(service);
    ASSERT_TRUE(decision.has_value()) << decision.error().description();
    EXPECT_EQ(decision->strategySource, QORStrategySource::remote);
    ASSERT_TRUE(decision->selectedSupplier.has_value());
    EXPECT_EQ(decision->selectedSupplier->supplierId, "legacy-api");
    EXPECT_EQ(decision->requestPolicy.requestTimeoutSeconds, 2.5);
}

// One row of the path table: what is cached, whether a service is given and whether it answers,
// then the source or refusal and the counters that must follow.
struct PathCase {
    const char* name;
    std::optional<std::string> expiredDocument;  // saved and expired before the call
    bool withService;
    // Has an effect only together with withService, since the answer it scripts is otherwise never
    // asked for.
    bool fetchSucceeds;
    std::optional<QORStrategySource> source;  // nothing: refused
    // The complete set of non-zero counters, not a selection; a row must list each counter its
    // path raises.
    Counts expected;
};

// Deriving from the fixture gives each row its own SetUp, with a new directory and cleared
// counters.
class StrategyManagerPathTest : public QORStrategyManagerTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(StrategyManagerPathTest, CountsExactlyItsKeys) {
    const PathCase& c = GetParam();
    if (c.expiredDocument) cacheExpired(*c.expiredDocument);
    // Comes after the expired entry has been prepared, so only the resolve below is counted.
    QORMetricsCollector::shared().reset();
    if (c.fetchSucceeds) service->answer = responseFrom(fixtures::body(fixtures::Fixture::multiPlacement));

    const auto decision = resolve(c.withService ? service : nullptr);
    if (c.source) {
        ASSERT_TRUE(decision.has_value()) << decision.error().description();
        EXPECT_EQ(decision->strategySource, *c.source);
    } else {
        ASSERT_FALSE(decision.has_value());
        EXPECT_EQ(decision.error().code, QORErrorCode::strategyFallbackNotAllowed);
        EXPECT_EQ(decision.error().userDescription, "策略不允许本地默认降级");
        EXPECT_EQ(decision.error().debugDescription,
                  "strategy fallback local default is not allowed mediaSiteId=ms-native-1");
        EXPECT_EQ(decision.error().errorStage, QORErrorStage::strategyDecisionFailed);
        EXPECT_EQ(decision.error().errorDomain, QORErrorDomain::sdk);
        // A refusal leaves a diagnostics entry too, with the error code's name as its reason.
        const auto snapshots = QORStrategyDiagnostics::shared().snapshot(1);
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_EQ(snapshots[0].decisionReason, "strategyFallbackNotAllowed");
    }
    EXPECT_EQ(counts(), c.expected) << c.name;
    // With a service there is exactly one call, even when it fails, so the manager does not retry.
    // An expired entry does not stop the fetch from being tried first.
    EXPECT_EQ(service->requests.size(), c.withService ? 1u : 0u);
}

const std::string kStaleAtPlacement = nativeDocument(R"({"allowStaleCache":true})");
const std::string kStaleAtGlobal = nativeDocument("{}", R"({"allowStaleCache":true})");
// A false at the placement is a real answer, not an unset value, so the global true is not
// consulted and the path goes on to the local default.
const std::string kPlacementRefusesGlobalAllows =
    nativeDocument(R"({"allowStaleCache":false})", R"({"allowStaleCache":true})");
// Shows that an expired document still has a say: it may not serve the placement itself, yet its
// policy is what forbids the local default.
const std::string kNoFallbacks = nativeDocument(R"({"allowStaleCache":false,"allowLocalDefault":false})");
// With nothing set at either level the two defaults differ: the expired entry is refused and the
// local default is allowed.
const std::string kNothingSet = nativeDocument("{}");

// Each row starts from a cache miss, as an expired entry counts as one. The fetch counters appear
// only when a service was given, strategyCacheStaleUsed marks the expired entry and
// strategyFallbackUsed the local default, and a row ends in either strategyDecisionSuccess or
// strategyDecisionFailed. The closing lambda turns `name` into the test's name, so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, StrategyManagerPathTest,
                         ::testing::Values(PathCase{"fetched",
                                                    std::nullopt,
                                                    true,
                                                    true,
                                                    QORStrategySource::remote,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchSuccess, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"fetchFailedStaleAtPlacement",
                                                    kStaleAtPlacement,
                                                    true,
                                                    false,
                                                    QORStrategySource::staleDiskCache,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchFailed, 1},
                                                     {QORMetricKey::strategyCacheStaleUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"fetchFailedStaleAtGlobal",
                                                    kStaleAtGlobal,
                                                    true,
                                                    false,
                                                    QORStrategySource::staleDiskCache,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchFailed, 1},
                                                     {QORMetricKey::strategyCacheStaleUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"noFetchStale",
                                                    kStaleAtPlacement,
                                                    false,
                                                    false,
                                                    QORStrategySource::staleDiskCache,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyCacheStaleUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"placementFalseBeatsGlobalTrue",
                                                    kPlacementRefusesGlobalAllows,
                                                    true,
                                                    false,
                                                    QORStrategySource::localDefault,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchFailed, 1},
                                                     {QORMetricKey::strategyFallbackUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"staleNotAllowedLocalDefault",
                                                    kNothingSet,
                                                    true,
                                                    false,
                                                    QORStrategySource::localDefault,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchFailed, 1},
                                                     {QORMetricKey::strategyFallbackUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"fetchFailedNothingCached",
                                                    std::nullopt,
                                                    true,
                                                    false,
                                                    QORStrategySource::localDefault,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchFailed, 1},
                                                     {QORMetricKey::strategyFallbackUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"noServiceNothingCached",
                                                    std::nullopt,
                                                    false,
                                                    false,
                                                    QORStrategySource::localDefault,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFallbackUsed, 1},
                                                     {QORMetricKey::strategyDecisionSuccess, 1}}},
                                           PathCase{"localDefaultRefused",
                                                    kNoFallbacks,
                                                    true,
                                                    false,
                                                    std::nullopt,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyFetchFailed, 1},
                                                     {QORMetricKey::strategyDecisionFailed, 1}}},
                                           PathCase{"localDefaultRefusedWithoutService",
                                                    kNoFallbacks,
                                                    false,
                                                    false,
                                                    std::nullopt,
                                                    {{QORMetricKey::strategyCacheMiss, 1},
                                                     {QORMetricKey::strategyDecisionFailed, 1}}}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Nothing is scripted, so the service's default networkUnavailable error is the one logged. The
// failure produces a single message, and the local default that follows adds none.
TEST_F(QORStrategyManagerTest, AFailedFetchIsLoggedWithItsMappedCode) {
    (void)resolve(service);
    const auto messages = logs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "strategy fetch failed fallback local code=networkUnavailable");
    EXPECT_NE(logs.lines()[0].find("strategyManager"), std::string::npos);
}

TEST_F(QORStrategyManagerTest, ABlankTokenSkipsTheFetchSilently) {
    config.authToken = " \n\t";
    const auto decision = resolve(service);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->strategySource, QORStrategySource::localDefault);
    EXPECT_TRUE(service->requests.empty());
    EXPECT_TRUE(logs.lines().empty());
    // strategyFetchFailed is absent: a skipped fetch is not a failed one, and the counters equal
    // those of a load without a service.
    EXPECT_EQ(counts(), (Counts{{QORMetricKey::strategyCacheMiss, 1},
                                {QORMetricKey::strategyFallbackUsed, 1},
                                {QORMetricKey::strategyDecisionSuccess, 1}}));
}

TEST_F(QORStrategyManagerTest, AnExpiredEntryOnlyInMemoryIsNotAStaleFallback) {
    // The write fails, so only memory holds the entry.
    const fs::path blocked = root_ / "blocked";
    { std::ofstream(blocked) << "file, not a directory"; }
    // The cache directory would lie beneath a regular file, so it cannot be created and the save
    // fails. The manager is not rebuilt afterwards, because that would lose the memory entry the
    // test is about.
    manager =
        std::make_shared<QORStrategyManager>(std::make_shared<QORStrategyCache>(blocked / "strategy", 1800),
                                             QORStrategyDecisionEngine(frequency), QORStrategyDiagnostics::shared());
    const QORStrategyCacheKey key = QORStrategyManager::cacheKey(testkit::nativeLoadRequest(), config);
    ASSERT_FALSE(manager->cache()->save(documentFrom(kStaleAtPlacement), key).has_value());
    clock->advance(61);
    // The entry allows stale use and is still in memory, so a local default here shows that the
    // fallback to an expired strategy needs the file.
    const auto decision = resolve(nullptr);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->strategySource, QORStrategySource::localDefault);
}

TEST_F(QORStrategyManagerTest, AFrequencyRefusalCountsItsOwnKey) {
    service->answer = responseFrom(fixtures::body(fixtures::Fixture::multiPlacement));  // two requests a minute
    ASSERT_TRUE(resolve(service).has_value());
    ASSERT_TRUE(resolve(service).has_value());
    const auto third = resolve(service);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().code, QORErrorCode::strategyFrequencyLimited);
    // The first load misses and fetches; the second and third hit the cache. The third is then
    // refused under its own counter, and strategyDecisionFailed stays at zero. The clock stands
    // still, so all three fall within the same minute.
    EXPECT_EQ(counts(), (Counts{{QORMetricKey::strategyCacheMiss, 1},
                                {QORMetricKey::strategyFetchSuccess, 1},
                                {QORMetricKey::strategyCacheHit, 2},
                                {QORMetricKey::strategyDecisionSuccess, 2},
                                {QORMetricKey::strategyFrequencyLimited, 1}}));
    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(3);
    ASSERT_EQ(snapshots.size(), 3u);
    // Snapshots run from oldest to newest, so index 2 is the refused third load.
    EXPECT_EQ(snapshots[2].decisionReason, "strategyFrequencyLimited");
    EXPECT_EQ(snapshots[2].frequencyResult, "error");
}

TEST_F(QORStrategyManagerTest, ADecisionIsRecordedInDiagnosticsAndTheTrace) {
    service->answer = responseFrom(fixtures::body(fixtures::Fixture::multiPlacement));
    const auto decision = resolve(service);
    ASSERT_TRUE(decision.has_value());

    const auto snapshots = QORStrategyDiagnostics::shared().snapshot(1);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].source, QORStrategySource::remote);
    EXPECT_EQ(snapshots[0].frequencyResult, "not_limited");
    EXPECT_EQ(snapshots[0].mediaSiteId, "ms-native-1");
    EXPECT_EQ(snapshots[0].placementEnabled, true);
    EXPECT_FALSE(snapshots[0].lastError.has_value());

    std::vector<std::string> details;
    // The tracker is shared by the process, so traces of other contexts are skipped. One decision
    // must add exactly one requestStart event to this trace.
    for (const auto& trace : QORAdTracker::shared().snapshot(200).recentTraces) {
        if (trace.traceId != context.traceId) continue;
        for (const auto& event : trace.events) {
            if (event.stage == QORAdTraceStage::requestStart) details.push_back(event.detail.value_or(""));
        }
    }
    ASSERT_EQ(details.size(), 1u);
    // The field order and the single spaces are part of the expected text. The policy summaries
    // come from the same helpers as the diagnostics, so a change of their wording does not break
    // this test, while a change of the fields around them does.
    EXPECT_EQ(details[0],
              "strategy_source=remote strategy_version=2024.05.01-3 placement_match_result=matched decision_reason=" +
                  decision->decisionReason +
                  " request_policy_summary=" + QORStrategyDiagnostics::requestPolicySummary(decision->requestPolicy) +
                  " display_policy_summary=" + QORStrategyDiagnostics::displayPolicySummary(decision->displayPolicy) +
                  " report_policy_summary=" + QORStrategyDiagnostics::reportPolicySummary(decision->reportPolicy) +
                  " frequency_result=not_limited fallback_result=false");
}

TEST_F(QORStrategyManagerTest, WithTheTrackerOffDiagnosticsAndMetricsStillRecord) {
    QORAdTracker::shared().configure(false);
    // No service and an empty cache lead to the local default, the shortest path that still
    // records a decision.
    const auto decision = resolve(nullptr);
    ASSERT_TRUE(decision.has_value());
    EXPECT_TRUE(QORAdTracker::shared().snapshot(200).recentTraces.empty());
    EXPECT_EQ(QORStrategyDiagnostics::shared().snapshot(5).size(), 1u);
    EXPECT_EQ(QORStrategyDiagnostics::shared().snapshot(1)[0].source, QORStrategySource::localDefault);
    EXPECT_TRUE(QORStrategyDiagnostics::shared().snapshot(1)[0].fallbackUsed);
    EXPECT_EQ(counts()[QORMetricKey::strategyDecisionSuccess], 1);
}

// A fetched strategy that lacks the placement is a final answer. The local default stands in for a
// missing strategy, not for a missing placement, so strategyFallbackUsed must not appear.
TEST_F(QORStrategyManagerTest, APlacementMissingFromAFetchedStrategyIsRefusedNotFallenBack) {
    service->answer = responseFrom(fixtures::body(fixtures::Fixture::multiPlacement));
    AdLoadRequest unknown = testkit::nativeLoadRequest();
    unknown.mediaSiteId = "ms-unknown";
    const auto decision = resolve(service, unknown);
    ASSERT_FALSE(decision.has_value());
    EXPECT_EQ(decision.error().code, QORErrorCode::strategyPlacementNotFound);
    EXPECT_EQ(counts(), (Counts{{QORMetricKey::strategyCacheMiss, 1},
                                {QORMetricKey::strategyFetchSuccess, 1},
                                {QORMetricKey::strategyDecisionFailed, 1}}));
}

// ---- display style --------------------------------------------------------------------------------------------

AdLoadRequest bannerLoadRequest() {
    // Site "b1" and type 3 must agree with the placement that bannerAnswer() writes, or the
    // placement will not match.
    AdLoadRequest request = testkit::nativeLoadRequest();
    request.adType = 3;
    request.mediaSiteId = "b1";
    return request;
}

// An empty style leaves the key out altogether instead of sending an empty text. Styles are
// inserted unescaped, so they must not contain quotes or backslashes.
StrategyResponse bannerAnswer(std::string placementStyle, std::string topLevelStyle = "") {
    std::string body = R"({"code":0,"data":{"placements":[{"mediaSiteId":"b1","adType":3)";
    if (!placementStyle.empty()) body += R"(,"displayStyle":")" + placementStyle + "\"";
    // Closes the placement, the list and "data", so that the style added next lands beside "data"
    // at the top level and not inside the document.
    body += "}]}";
    if (!topLevelStyle.empty()) body += R"(,"displayStyle":")" + topLevelStyle + "\"";
    body += "}";
    return responseFrom(body);
}

TEST_F(QORStrategyManagerTest, TheDisplayStyleComesFromTheMatchedPlacementTrimmedAndExact) {
    service->answer = bannerAnswer(" THREE_IMAGE ");
    EXPECT_EQ(QORStrategyManager::resolveDisplayStyle(bannerLoadRequest(), config, *service),
              Result<QORSDKDisplayStyle>(QORSDKDisplayStyle::threeImage));

    // Surrounding spaces are forgiven but case is not, and an unknown text is an error instead of
    // the default style.
    service->answer = bannerAnswer("three_image");
    const auto lower = QORStrategyManager::resolveDisplayStyle(bannerLoadRequest(), config, *service);
    ASSERT_FALSE(lower.has_value());
    EXPECT_EQ(lower.error().code, QORErrorCode::configurationMissing);
    EXPECT_EQ(lower.error().debugDescription, "Unsupported SDK display style");
    // Two calls make two fetches for the same placement, because this path keeps nothing between
    // calls.
    EXPECT_EQ(service->requests.size(), 2u);
    EXPECT_EQ(service->requests[0].mediaSiteId, "b1");
}

TEST_F(QORStrategyManagerTest, APlacementWithoutStyleOrNoPlacementTakesTheTopLevelStyle) {
    service->answer = bannerAnswer("", "DOUBLE_IMAGE");
    EXPECT_EQ(*QORStrategyManager::resolveDisplayStyle(bannerLoadRequest(), config, *service),
              QORSDKDisplayStyle::doubleImage);
    // "b2" matches no placement, so the style of "b1" must not leak into the result; the top-level
    // one is taken.
    AdLoadRequest other = bannerLoadRequest();
    other.mediaSiteId = "b2";
    service->answer = bannerAnswer("THREE_IMAGE", "IMAGE_LEFT_TEXT_RIGHT");
    EXPECT_EQ(*QORStrategyManager::resolveDisplayStyle(other, config, *service),
              QORSDKDisplayStyle::imageLeftTextRight);
    // With no style at either level the result is the default style, not an error.
    service->answer = bannerAnswer("");
    EXPECT_EQ(*QORStrategyManager::resolveDisplayStyle(bannerLoadRequest(), config, *service),
              QORSDKDisplayStyle::defaultStyle);
}

TEST_F(QORStrategyManagerTest, IneligibleRequestsStillFetchOnceAndTakeTheDefaultStyle) {
    AdLoadRequest splash = bannerLoadRequest();
    splash.adType = 2;
    AdLoadRequest notAllowed = bannerLoadRequest();
    notAllowed.allowsSDKDisplayStyle = false;
    AdLoadRequest appNative = bannerLoadRequest();
    appNative.renderMode = QORAdRenderMode::appNative;
    // The placement's text would be an error for an eligible request. Getting the default style
    // shows that for these three requests neither it nor the valid top-level style is applied.
    service->answer = bannerAnswer("not a style", "THREE_IMAGE");
    for (const AdLoadRequest& request : {splash, notAllowed, appNative}) {
        EXPECT_EQ(*QORStrategyManager::resolveDisplayStyle(request, config, *service),
                  QORSDKDisplayStyle::defaultStyle);
    }
    EXPECT_EQ(service->requests.size(), 3u);
}

// Unlike resolveDecision(), this path has no fallback, so the service's error reaches the caller
// with its code intact. SetUp cleared the metrics and diagnostics, so finding both empty shows
// that the call recorded nothing.
TEST_F(QORStrategyManagerTest, AFailedFetchIsTheDisplayStylesFailureAndNothingIsRecorded) {
    const auto result = QORStrategyManager::resolveDisplayStyle(bannerLoadRequest(), config, *service);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QORErrorCode::networkUnavailable);
    EXPECT_TRUE(counts().empty());
    EXPECT_TRUE(QORStrategyDiagnostics::shared().snapshot(1).empty());
}

}  // namespace
}  // namespace qor
