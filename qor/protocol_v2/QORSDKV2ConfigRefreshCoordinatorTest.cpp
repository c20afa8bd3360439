/*
 * Runs the shared coordinator against an embedded loopback service and judges it by the outcomes
 * and by how many init and config requests arrive. The blocking refresh calls run on pool tasks
 * while the test's own thread pumps the main loop until a condition holds. A gate placed in the
 * service's config handler can keep a refresh in flight, so that a test decides when other callers
 * arrive and when the answer goes out. The runtime and the coordinator are process-wide: the
 * runtime is reset around each test, while the coordinator's join counter keeps growing and has to
 * be read as a difference.
 */
#include "qor/protocol_v2/QORSDKV2ConfigRefreshCoordinator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/protocol_v2/QORSDKV2BootstrapClient.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "testing/EmbeddedAdService.h"

namespace qor {
namespace {

using testkit::EmbeddedSDKV2Service;
using testkit::LoopbackServer;
using Outcome = QORSDKV2ConfigRefreshCoordinator::Outcome;

// Holds the config answers until the test opens it.
class Gate {
public:
    // Counts the arrival before blocking, so a test that sees waiting() reach 1 knows a config
    // request is already at the service. The count is not lowered on leaving: it tells how many
    // have come, not how many are still held.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // The predicate lets a request that arrives after open() pass at once and keeps a spurious
        // wakeup from releasing one early.
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

class QORSDKV2ConfigRefreshCoordinatorTest : public ::testing::Test {
protected:
    // The service starts first because its base URL and token are then copied into the
    // configuration.
    void SetUp() override {
        ASSERT_TRUE(service.start());
        runtime().reset();
        config.sdkV2BaseURL = service.baseUrl();
        config.authToken = service.sdkV2().settings().authToken;
    }
    // A test that stops at a failed assertion can leave a handler blocked in the gate. Opening it
    // first lets that handler, and the refresh waiting for its answer, go on before the fixture is
    // torn down.
    void TearDown() override {
        gate.open();
        runtime().reset();
    }

    static QORSDKV2Runtime& runtime() { return QORSDKV2Runtime::shared(); }
    QORSDKV2ConfigRefreshCoordinator& coordinator() { return QORSDKV2ConfigRefreshCoordinator::shared(); }

    // Replaces the config route with one that stops at the gate and then hands the request to the
    // usual handler, so the answer is delayed but otherwise the normal one.
    void holdConfigAnswers() {
        service.server().route("POST", EmbeddedSDKV2Service::kConfigPath, [this](const LoopbackServer::Request& r) {
            gate.wait();
            return service.sdkV2().handle(r);
        });
    }
    // The task reads the fixture's config and http through `this`, so neither may change while it
    // runs.
    platform::Task<Outcome> refresh(std::uint64_t generation, bool force) {
        return platform::Task<Outcome>::run(
            [this, generation, force] { return coordinator().refreshConfig(config, http, generation, force); });
    }
    // Pumps the main loop instead of blocking on the task, so work posted to that loop can still
    // run meanwhile.
    Outcome await(const platform::Task<Outcome>& task) {
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return task.isFinished(); }, 60.0));
        return task.value();
    }
    // Gives the runtime a usable session and configuration, then clears the service's record.
    // Without the clearing, the bootstrap's own init and config requests would show up in the
    // counts a test checks later.
    void bootstrapNow() {
        const auto outcome =
            sdkv2test::runPumpingMain([this] { return QORSDKV2BootstrapClient(http).bootstrap(config); });
        ASSERT_TRUE(outcome.has_value());
        service.server().clearReceived();
    }

    testkit::EmbeddedAdService service;
    // Declared before http, whose initializer uses it: members are initialized in the order of
    // declaration.
    platform::HttpSession session;
    std::shared_ptr<HTTPClient> http = std::make_shared<URLSessionHTTPClient>(session);
    QORConfiguration config = sdkv2test::configuration();
    Gate gate;
};

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, ConcurrentCallersWithOneKeyShareOneConfigExchange) {
    bootstrapNow();
    holdConfigAnswers();
    const std::uint64_t generation = runtime().currentGeneration();
    // Earlier tests in the same process may have joined refreshes too, so only the growth from
    // this reading counts.
    const std::size_t joinedBefore = coordinator().joinedCount();

    auto first = refresh(generation, true);
    // Once the request is at the gate the refresh is certainly in flight, so the second call finds
    // its entry and joins it.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return gate.waiting() == 1; }));
    auto second = refresh(generation, true);
    // The gate may open only after the join. If the refresh ended earlier, the forced second call
    // would start one of its own and the service would count 2 config requests.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return coordinator().joinedCount() == joinedBefore + 1; }));
    gate.open();

    EXPECT_TRUE(await(first).has_value());
    EXPECT_TRUE(await(second).has_value());
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 1u);
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kInitPath), 0u);
    EXPECT_EQ(coordinator().inFlightCount(), 0u);
    EXPECT_TRUE(runtime().hasUsableState(generation));
}

// More callers at once than the pool may ever have threads, as a burst of loads would be: those that join the
// refresh hold every worker there is while they wait, and the refresh still goes out and ends for all of them.
TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, MoreCallersThanThePoolHasThreadsAllTakeTheOneRefresh) {
    // There is no bootstrap before this, so the one refresh is a whole bootstrap: one init and one
    // config request.
    holdConfigAnswers();
    const std::uint64_t generation = runtime().currentGeneration();
    // With a limit of 64 threads, for example, this makes 114 callers.
    const std::size_t count = platform::WorkerPool::shared().threadLimit() + 50;
    std::vector<platform::Task<Outcome>> callers;
    // Force is off on purpose. A caller that gets a worker only after the refresh has ended finds
    // the runtime usable and returns without a request; with force on it would send a second
    // config exchange.
    for (std::size_t i = 0; i < count; ++i) callers.push_back(refresh(generation, false));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return gate.waiting() == 1; }, 60.0))
        << coordinator().joinedCount() << " joined, and the refresh never went out";
    gate.open();
    for (const auto& caller : callers) EXPECT_TRUE(await(caller).has_value());
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 1u);
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kInitPath), 1u);
}

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, AnOldGenerationFailsAtOnceWithoutARequest) {
    bootstrapNow();
    const std::uint64_t old = runtime().currentGeneration();
    // The reset moves the runtime to another generation, which makes the number read just before
    // it stale.
    runtime().reset();

    const Outcome outcome = await(refresh(old, false));
    ASSERT_FALSE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<QORError>(outcome.error()));
    const QORError& error = std::get<QORError>(outcome.error());
    EXPECT_EQ(error, QORSDKV2ConfigRefreshCoordinator::staleGenerationError());
    EXPECT_EQ(error.code, QORErrorCode::requestCancelled);
    EXPECT_EQ(error.context.operation, "sdkV2ConfigRefresh");
    EXPECT_EQ(error.debugDescription, "stale SDK V2 runtime generation");
    // The record was cleared after the bootstrap, so an empty one shows the call was refused
    // before anything was sent.
    EXPECT_TRUE(service.server().received().empty());
}

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, UsableStateReturnsAtOnceUnlessForced) {
    bootstrapNow();
    const std::uint64_t generation = runtime().currentGeneration();
    EXPECT_TRUE(await(refresh(generation, false)).has_value());
    EXPECT_TRUE(service.server().received().empty());

    // Force skips the early return but not the session: it is still usable, so only the config
    // exchange runs and init stays at 0.
    EXPECT_TRUE(await(refresh(generation, true)).has_value());
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 1u);
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kInitPath), 0u);
}

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, WithoutASessionTheRefreshRunsTheWholeBootstrap) {
    // SetUp has reset the runtime, so the generation is current but has no session, and the call
    // has work to do even without force.
    const std::uint64_t generation = runtime().currentGeneration();
    EXPECT_TRUE(await(refresh(generation, false)).has_value());
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kInitPath), 1u);
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 1u);
    EXPECT_TRUE(runtime().hasUsableState(generation));
}

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, AResetDuringTheRefreshFailsItStale) {
    bootstrapNow();
    // Resets the runtime while the request is being served. The generation was current when the
    // call began, so the entry check passes, and the answer itself is a normal one; only the
    // change in between can make the outcome stale.
    service.server().route("POST", EmbeddedSDKV2Service::kConfigPath, [this](const LoopbackServer::Request& r) {
        runtime().reset();
        return service.sdkV2().handle(r);
    });
    const Outcome outcome = await(refresh(runtime().currentGeneration(), true));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(std::get<QORError>(outcome.error()), QORSDKV2ConfigRefreshCoordinator::staleGenerationError());
    // The late answer must not put a session back into the runtime that was reset.
    EXPECT_FALSE(runtime().currentSession().has_value());
}

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, ARefusedConfigFailsEveryCallerWithTheProtocolError) {
    bootstrapNow();
    // The service refuses inside a normal protobuf answer, with code 3 and a text. The text has to
    // come back as the debug description, under the coordinator's own operation name.
    service.scriptNext(EmbeddedSDKV2Service::kConfigPath,
                       EmbeddedSDKV2Service::protobuf(service.sdkV2().configAnswerBody(3, "config locked")));
    const Outcome outcome = await(refresh(runtime().currentGeneration(), true));
    ASSERT_FALSE(outcome.has_value());
    const QORError& error = std::get<QORError>(outcome.error());
    EXPECT_EQ(error.code, QORErrorCode::invalidResponseFormat);
    EXPECT_EQ(error.context.operation, "sdkV2ConfigRefresh");
    EXPECT_EQ(error.debugDescription, "config locked");
}

TEST_F(QORSDKV2ConfigRefreshCoordinatorTest, CallsThatDifferOnlyInBaseURLDoNotShare) {
    bootstrapNow();
    holdConfigAnswers();
    const std::uint64_t generation = runtime().currentGeneration();
    auto first = refresh(generation, true);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return gate.waiting() == 1; }));
    QORConfiguration other = config;
    // The key compares the base URL as plain text, so a trailing slash alone makes another key
    // although both calls reach the same service.
    other.sdkV2BaseURL = service.baseUrl() + "/";
    auto second = platform::Task<Outcome>::run(
        [this, other, generation] { return coordinator().refreshConfig(other, http, generation, true); });
    // Two requests held at once show that the second call neither joined the first nor waited for
    // it. Had they shared a refresh, the count would stay at 1 and this wait would fail.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return gate.waiting() == 2; }));
    gate.open();
    EXPECT_TRUE(await(first).has_value());
    EXPECT_TRUE(await(second).has_value());
    EXPECT_EQ(service.requestCount(EmbeddedSDKV2Service::kConfigPath), 2u);
}

}  // namespace
}  // namespace qor
