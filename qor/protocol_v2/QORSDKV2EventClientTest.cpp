/*
 * Runs the event client against an embedded service on a manual clock, so flushes and retry pauses
 * happen exactly when a test moves time. Events go in through enqueue() or straight through
 * send(), travel over a real HTTP session to the service, and are checked there as received
 * batches. The fixture's retry sleeper records each pause, and sendAndDrive() advances the clock
 * through those pauses until the delivery ends. Transfers and timers run on other threads, so a
 * test must wait until a timer is registered before it advances the clock, and until a request has
 * arrived before it reads it.
 */
#include "qor/protocol_v2/QORSDKV2EventClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/text/Uuid.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"
#include "qor/response/AdResponse.h"
#include "testing/EmbeddedAdService.h"
#include "testing/RecordingHTTPClient.h"

namespace qor {
namespace {

using platform::MainLoop;
using testkit::EmbeddedSDKV2Service;
using testkit::LoopbackServer;

// Nanoseconds in a millisecond: 200 * kMillis is 200'000'000, the client's base retry delay.
constexpr std::uint64_t kMillis = 1'000'000;

// Members are built in declaration order and destroyed in reverse, so the client goes first, then
// the HTTP client, the session and the service, and the manual clock last.
class QORSDKV2EventClientTest : public ::testing::Test {
public:
    // The service must be started before its base URL is read, and a session must be stored before
    // a test sends, since a delivery without one is dropped.
    void SetUp() override {
        ASSERT_TRUE(service.start());
        config.sdkV2BaseURL = service.baseUrl();
        runtime().reset();
        storeSession({});
        // Both callbacks capture the fixture by raw pointer and may run on other threads, so the
        // fixture must outlive every delivery that this client starts.
        client = QORSDKV2EventClient::make(
            [this]() -> std::optional<QORConfiguration> { return currentConfig(); }, http,
            [this](std::uint64_t nanoseconds, std::function<void()> resume) { pause(nanoseconds, std::move(resume)); });
    }
    // cancelAll() drops the queue and the delayed flush but does not recall batches already taken,
    // so the wait for open transfers keeps their callbacks from reaching a destroyed fixture.
    void TearDown() override {
        client->cancelAll();
        EXPECT_TRUE(MainLoop::shared().runUntil([&] { return http->inFlight() == 0; }));
        runtime().reset();
    }

    static QORSDKV2Runtime& runtime() { return QORSDKV2Runtime::shared(); }

    // Stores a session and a config snapshot that are both valid for an hour (3'600'000 ms). An
    // empty endpoint makes the client fall back to the default events path.
    void storeSession(std::string eventEndpoint) {
        runtime().reset();
        QORSDKV2Session session;
        session.accessToken = service.sdkV2().settings().accessToken;
        session.expiresAtMilliseconds = QORSDKV2Clock::nowMilliseconds() + 3'600'000;
        session.bootstrap.eventEndpoint = std::move(eventEndpoint);
        QORSDKV2ConfigSnapshot snapshot;
        snapshot.version = "cfg-1";
        snapshot.expiresAtMilliseconds = QORSDKV2Clock::nowMilliseconds() + 3'600'000;
        // The generation is read after the reset above, so the store is made against the current
        // one. A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(runtime().store(session, snapshot, runtime().currentGeneration(), false));
    }
    // Returns a copy made under the lock, because the client may ask for the configuration from
    // another thread while a test changes it.
    std::optional<QORConfiguration> currentConfig() {
        std::lock_guard lock(mutex);
        return config;
    }

    // The retry pause: its length and end are written down, then it waits on the manual clock from the moment of
    // the call.
    void pause(std::uint64_t nanoseconds, std::function<void()> resume) {
        // Taken before the sleep is started, so it equals the timer's deadline as long as nobody
        // advances the clock in between. The pause is recorded before its timer exists, which is
        // why the driver waits for the timer as well.
        const std::int64_t deadline = clock->uptimeNanos() + static_cast<std::int64_t>(nanoseconds);
        {
            std::lock_guard lock(mutex);
            pauses.push_back(nanoseconds);
            pauseDeadlines.push_back(deadline);
        }
        QORSDKV2EventClient::defaultRetrySleeper()(nanoseconds, std::move(resume));
    }
    // A sleep whose timer is not yet on the manual clock when the clock passes its deadline would wait for the
    // next advance: advance only once the timer is there.
    void awaitTimerAt(std::int64_t deadline) {
        // nextDeadline() is compared for equality, so this succeeds only when the expected timer
        // is the earliest one; another timer due sooner would make the wait fail.
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return clock->nextDeadline() == deadline; }));
    }
    std::vector<std::uint64_t> pausesSoFar() {
        std::lock_guard lock(mutex);
        return pauses;
    }

    // Runs `send` as a task that ends with the delivery and advances the clock through every pause until it does.
    void sendAndDrive(std::vector<QORSDKV2PendingEvent> events) {
        // Counted before the task starts: on a busy machine its first pause may come before this line runs.
        std::size_t handled = pausesSoFar().size();
        // The finish handle is passed as send()'s `done`, so the task counts as finished only once
        // the events are delivered or dropped, not when send() returns.
        auto task = platform::Task<void>::runHandingOn([this, events](platform::TaskFinish finish) mutable {
            client->send(std::move(events), 1, std::move(finish));
        });
        // Each round handles one new pause or ends the loop. With three failures, `handled` goes
        // 0, 1, 2 while the clock moves 200 ms and then 400 ms; the third failure adds no pause,
        // so the task finishes and the loop breaks.
        while (true) {
            ASSERT_TRUE(
                MainLoop::shared().runUntil([&] { return task.isFinished() || pausesSoFar().size() > handled; }, 60.0));
            if (pausesSoFar().size() > handled) {
                std::int64_t deadline = 0;
                {
                    std::lock_guard lock(mutex);
                    deadline = pauseDeadlines[handled];
                }
                awaitTimerAt(deadline);
                // Moves the clock by the whole pause, which lands exactly on the deadline because
                // nothing else has moved it since the pause was recorded.
                clock->advanceNanos(static_cast<std::int64_t>(pausesSoFar()[handled]));
                ++handled;
                continue;
            }
            break;
        }
        task.value();
    }

    // Builds events directly, bypassing enqueue() and its filters. Every event gets its own random
    // id, since resend requests name events by id; type 12 is what a `show` event is sent as.
    static std::vector<QORSDKV2PendingEvent> makeEvents(std::size_t count) {
        std::vector<QORSDKV2PendingEvent> events;
        for (std::size_t i = 0; i < count; ++i) {
            QORSDKV2PendingEvent event;
            event.eventId = platform::Uuid::random().lowerString();
            event.eventType = 12;
            event.traceId = "trace-1";
            event.placementId = "ms-native-1";
            events.push_back(std::move(event));
        }
        return events;
    }
    static std::vector<std::string> idsOf(const std::vector<QORSDKV2PendingEvent>& events) {
        std::vector<std::string> ids;
        for (const auto& e : events) ids.push_back(e.eventId);
        return ids;
    }

    void enqueueShows(std::size_t count) {
        Bid bid;
        bid.id = "bid-1";
        for (std::size_t i = 0; i < count; ++i) {
            client->enqueue(ReportEventType::show, &bid, "req-1", "trace-1", "ms-native-1", QORAdType::native);
        }
    }
    // Counts requests to the default events path only; a batch sent to an announced endpoint does
    // not show up here.
    std::size_t posts() { return service.requestCount(EmbeddedSDKV2Service::kEventsPath); }

    // A burst on a client over the session's own started transfers: the pool may run up to its target of
    // workers for queued work, so a burst of ten batches more than that shows a worker held per batch.
    struct Burst {
        std::shared_ptr<QORSDKV2EventClient> client;
        std::size_t batches = 0;
        std::size_t threadBound = 0;
    };
    // The caller should keep the returned Burst: the delayed flush holds the client only weakly,
    // so the flush timer does not keep it alive.
    Burst startBurst() {
        auto& pool = platform::WorkerPool::shared();
        Burst burst;
        // With 4 threads running and a target of 8, the bound is 10 and the burst has 18 batches,
        // or 360 events. One worker held per batch would then need 18 threads and break the bound.
        burst.threadBound = std::max(pool.threadCount(), pool.targetConcurrency()) + 2;
        burst.batches = burst.threadBound + 8;
        // Uses the default retry sleeper, so these pauses sit on the manual clock but are not
        // written to `pauses`; tests count the clock's timers instead.
        burst.client =
            QORSDKV2EventClient::make([this]() -> std::optional<QORConfiguration> { return currentConfig(); },
                                      std::make_shared<URLSessionHTTPClient>(session));
        Bid bid;
        bid.id = "bid-1";
        // Every 20th event empties the queue, so the total is a multiple of 20: each batch is full
        // and nothing is left waiting for the delayed flush.
        for (std::size_t i = 0; i < burst.batches * QORSDKV2EventClient::kImmediateFlushCount; ++i) {
            burst.client->enqueue(ReportEventType::show, &bid, "req-1", "trace-1", "ms-native-1", QORAdType::native);
        }
        return burst;
    }
    std::vector<EmbeddedSDKV2Service::Received> batches() {
        return service.sdkV2().received(EmbeddedSDKV2Service::kEventsPath);
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    // Declared ahead of the service, session and client, so the manual clock is in place before
    // they are built and stays until they are gone.
    platform::ScopedClock scopedClock{clock};
    testkit::EmbeddedAdService service;
    platform::HttpSession session;
    std::shared_ptr<testkit::RecordingHTTPClient> http = std::make_shared<testkit::RecordingHTTPClient>(session);
    // Guards `config`, `pauses` and `pauseDeadlines`, which the client's callbacks use from other
    // threads.
    std::mutex mutex;
    QORConfiguration config = sdkv2test::configuration();
    std::vector<std::uint64_t> pauses;
    // Runs parallel to `pauses`: entry i is the clock time at which pause i ends. Both are
    // appended and cleared under one lock so the indexes keep matching.
    std::vector<std::int64_t> pauseDeadlines;
    std::shared_ptr<QORSDKV2EventClient> client;
};

// Nineteen is one short of the immediate-flush count, so only the timer set by the first event can
// send them.
TEST_F(QORSDKV2EventClientTest, NineteenEventsGoOutTogetherOneSecondAfterTheFirst) {
    const std::int64_t flushAt = clock->uptimeNanos() + QORSDKV2EventClient::kFlushDelayNanoseconds;
    enqueueShows(19);
    awaitTimerAt(flushAt);
    EXPECT_EQ(client->pendingCount(), 19u);
    EXPECT_TRUE(client->hasScheduledFlush());
    // Stops 1 ms before the deadline, where nothing may have been sent; the next advance of 1 ms
    // reaches exactly one second.
    clock->advance(0.999);
    EXPECT_EQ(posts(), 0u);
    clock->advance(0.001);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return posts() == 1; }));

    const auto sent = batches().at(0);
    EXPECT_TRUE(sent.signatureValid);
    EXPECT_EQ(sent.kind, "EVENTS");
    EXPECT_EQ(sent.traceId, "trace-1");
    EXPECT_EQ(sent.eventIds.size(), 19u);
    EXPECT_EQ(sent.eventTypes, std::vector<std::int64_t>(19, 12));
    EXPECT_EQ(client->pendingCount(), 0u);
    EXPECT_FALSE(client->hasScheduledFlush());
}

// Sending at 20 does not cancel the timer set by the first event. Events queued afterwards leave
// with that timer, so they may wait less than a full second.
TEST_F(QORSDKV2EventClientTest, TheTwentiethEventSendsAtOnceAndTheDelayedFlushTakesWhatFollows) {
    const std::int64_t flushAt = clock->uptimeNanos() + QORSDKV2EventClient::kFlushDelayNanoseconds;
    enqueueShows(20);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return posts() == 1; }));
    EXPECT_EQ(batches().at(0).eventIds.size(), 20u);
    EXPECT_EQ(client->pendingCount(), 0u);
    EXPECT_TRUE(client->hasScheduledFlush());

    enqueueShows(2);
    // The deadline is still the one computed before the first twenty events, which shows that the
    // two later events did not schedule a flush of their own.
    awaitTimerAt(flushAt);
    clock->advance(1.0);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return posts() == 2; }));
    EXPECT_EQ(batches().at(1).eventIds.size(), 2u);
    EXPECT_FALSE(client->hasScheduledFlush());
}

TEST_F(QORSDKV2EventClientTest, ABurstWaitingForHeldAnswersHoldsNoWorkersAndIsDeliveredWhenReleased) {
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    // The handler holds every answer until the gate opens. It captures this test's locals by
    // reference, so the test must not return before all requests are answered.
    service.server().route("POST", EmbeddedSDKV2Service::kEventsPath, [&](const LoopbackServer::Request& request) {
        {
            std::unique_lock lock(gateMutex);
            gateOpened.wait(lock, [&] { return open; });
        }
        return service.sdkV2().handle(request);
    });
    const Burst burst = startBurst();
    // Every batch has its transfer started; the session runs a few at once and keeps the rest in line.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return session.activeTransferCount() == burst.batches; }));
    // Measured while every batch is still unanswered, the moment at which a design with one
    // waiting worker per batch would exceed the bound by eight.
    EXPECT_LE(platform::WorkerPool::shared().threadCount(), burst.threadBound);
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();

    // Waits for both ends: the service has answered each batch, and the client's session has
    // finished its transfers.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] {
        return service.server().answeredCount(EmbeddedSDKV2Service::kEventsPath) == burst.batches &&
               session.activeTransferCount() == 0;
    }));
    // A set counts distinct ids, so an event sent twice, or one missing from its batch, would
    // leave fewer than batches * 20.
    std::set<std::string> delivered;
    for (const auto& batch : batches()) {
        EXPECT_EQ(batch.eventIds.size(), QORSDKV2EventClient::kImmediateFlushCount);
        delivered.insert(batch.eventIds.begin(), batch.eventIds.end());
    }
    EXPECT_EQ(delivered.size(), burst.batches * QORSDKV2EventClient::kImmediateFlushCount);
}

TEST_F(QORSDKV2EventClientTest, ABurstPausingBeforeItsRetriesHoldsNoWorkers) {
    service.server().route("POST", EmbeddedSDKV2Service::kEventsPath,
                           [](const LoopbackServer::Request&) { return EmbeddedSDKV2Service::protobuf("", 503); });
    const Burst burst = startBurst();
    // Each batch's pause, and the delayed flush the burst's first event scheduled.
    const auto paused = [&](std::size_t posted) {
        return MainLoop::shared().runUntil(
            [&] { return posts() == posted && clock->pendingCount() == burst.batches + 1; });
    };
    ASSERT_TRUE(paused(burst.batches));
    EXPECT_LE(platform::WorkerPool::shared().threadCount(), burst.threadBound);
    clock->advanceNanos(200 * kMillis);
    ASSERT_TRUE(paused(2 * burst.batches));
    EXPECT_LE(platform::WorkerPool::shared().threadCount(), burst.threadBound);
    // The clock now stands at 600 ms, still short of the flush due at 1000 ms, so the single timer
    // left at the end is that flush.
    clock->advanceNanos(400 * kMillis);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return posts() == 3 * burst.batches; }));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return session.activeTransferCount() == 0; }));
    EXPECT_EQ(clock->pendingCount(), 1u) << "the third failure drops each batch";
}

TEST_F(QORSDKV2EventClientTest, ThreeFailuresAreSentAt0And200And600MsThenDropped) {
    std::vector<std::int64_t> arrivals;
    std::mutex arrivalsMutex;
    service.server().route("POST", EmbeddedSDKV2Service::kEventsPath, [&](const LoopbackServer::Request&) {
        std::lock_guard lock(arrivalsMutex);
        // Records manual time, which stands still during a transfer, so arrivals can be compared
        // exactly: 0, then 200, then 200 + 400 = 600 ms.
        arrivals.push_back(clock->uptimeNanos());
        return EmbeddedSDKV2Service::protobuf("", 503);
    });
    const std::int64_t start = clock->uptimeNanos();
    sendAndDrive(makeEvents(3));

    EXPECT_EQ(pausesSoFar(), (std::vector<std::uint64_t>{200 * kMillis, 400 * kMillis}));
    std::lock_guard lock(arrivalsMutex);
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_EQ(arrivals[0] - start, 0);
    EXPECT_EQ(arrivals[1] - start, static_cast<std::int64_t>(200 * kMillis));
    EXPECT_EQ(arrivals[2] - start, static_cast<std::int64_t>(600 * kMillis));
}

// The answer names events 7 and 3 in that order, yet the resend must carry 3 before 7, following
// the original batch.
TEST_F(QORSDKV2EventClientTest, ResultsAskingForResendResendExactlyThoseEventsInBatchOrder) {
    const auto events = makeEvents(10);
    const auto ids = idsOf(events);
    // Only the next answer is scripted; the service handles the resend normally and accepts it,
    // which ends the delivery after one 200 ms pause.
    service.scriptNext(EmbeddedSDKV2Service::kEventsPath,
                       EmbeddedSDKV2Service::protobuf(EmbeddedSDKV2Service::eventsAnswerBody(ids, {7, 3})));
    sendAndDrive(events);

    const auto sent = batches();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].eventIds, ids);
    EXPECT_EQ(sent[1].eventIds, (std::vector<std::string>{ids[3], ids[7]}));
    EXPECT_TRUE(sent[1].signatureValid);
    EXPECT_EQ(pausesSoFar(), std::vector<std::uint64_t>{200 * kMillis});
}

// In the table, `posts` is 1 when the first answer makes the client drop the batch, and 2 when it
// resends once and the service's normal answer ends the delivery.
TEST_F(QORSDKV2EventClientTest, AnswersDecideBetweenDropAndResend) {
    struct Case {
        const char* name;
        LoopbackServer::Response first;
        std::size_t posts;
    };
    const std::vector<Case> cases = {
        {"400 drops", EmbeddedSDKV2Service::protobuf("", 400), 1},
        {"404 drops", EmbeddedSDKV2Service::protobuf("", 404), 1},
        {"204 without a body drops", EmbeddedSDKV2Service::protobuf("", 204), 1},
        {"200 without a body drops", EmbeddedSDKV2Service::protobuf("", 200), 1},
        {"service error, not retryable, drops",
         EmbeddedSDKV2Service::protobuf(EmbeddedSDKV2Service::eventsAnswerBody({}, {}, 7, false)), 1},
        {"service error, retryable, is resent",
         EmbeddedSDKV2Service::protobuf(EmbeddedSDKV2Service::eventsAnswerBody({}, {}, 7, true)), 2},
        {"an undecodable answer is resent", EmbeddedSDKV2Service::protobuf(std::string("\x0a\x7f", 2)), 2},
        {"408 is resent", EmbeddedSDKV2Service::protobuf("", 408), 2},
        {"429 is resent", EmbeddedSDKV2Service::protobuf("", 429), 2},
        {"500 is resent", EmbeddedSDKV2Service::protobuf("", 500), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request count and the recorded pauses are cleared so that each case is judged alone.
        service.server().clearReceived();
        {
            std::lock_guard lock(mutex);
            pauses.clear();
            pauseDeadlines.clear();
        }
        service.scriptNext(EmbeddedSDKV2Service::kEventsPath, c.first);
        sendAndDrive(makeEvents(2));
        EXPECT_EQ(posts(), c.posts);
        // A pause comes before each resend and none before the first send, hence one fewer pause
        // than posts.
        EXPECT_EQ(pausesSoFar().size(), c.posts - 1);
    }
}

TEST_F(QORSDKV2EventClientTest, NoConfigurationNoProtocolOrNoSessionDropsWithoutARequest) {
    struct Case {
        const char* name;
        std::function<void(QORSDKV2EventClientTest&)> arrange;
    };
    const std::vector<Case> cases = {
        {"protocol disabled", [](auto& t) { t.config.sdkV2Enabled = false; }},
        {"no session", [](auto&) { QORSDKV2Runtime::shared().reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from a working configuration and session, then breaks one thing.
        // `arrange` has to run last, because storing a session would undo the "no session" case.
        config = sdkv2test::configuration();
        config.sdkV2BaseURL = service.baseUrl();
        storeSession({});
        c.arrange(*this);
        // Also proves that a dropped batch still calls `done`; otherwise the task would never
        // finish and the driver's wait would fail.
        sendAndDrive(makeEvents(2));
        EXPECT_EQ(posts(), 0u);
    }
    // This provider returns no configuration at all, so even with a valid session stored the send
    // must end without a request.
    auto without = QORSDKV2EventClient::make([] { return std::optional<QORConfiguration>(); }, http);
    storeSession({});
    sdkv2test::runPumpingMain([&] { without->send(makeEvents(1), 1); });
    EXPECT_EQ(posts(), 0u);
}

TEST_F(QORSDKV2EventClientTest, CancellingBeforeTheDelaySendsNothing) {
    enqueueShows(5);
    client->cancelAll();
    EXPECT_EQ(client->pendingCount(), 0u);
    EXPECT_FALSE(client->hasScheduledFlush());
    // Goes past the cancelled flush's deadline, so a timer that had survived cancelAll() would
    // fire here.
    clock->advance(2.0);

    // A later event starts its own flush and goes out alone: the five were dropped.
    const std::int64_t flushAt = clock->uptimeNanos() + QORSDKV2EventClient::kFlushDelayNanoseconds;
    enqueueShows(1);
    awaitTimerAt(flushAt);
    clock->advance(1.0);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return posts() == 1; }));
    EXPECT_EQ(batches().at(0).eventIds.size(), 1u);
}

// Reads the queue with takeBatch() instead of sending it; the few events stay below the
// immediate-flush count, so nothing leaves on its own.
TEST_F(QORSDKV2EventClientTest, QueuedEventsCarryTheBidAndTheLegacyName) {
    Bid bid;
    bid.id = "bid-id";
    bid.auctionId = "auction-1";
    // This bid has neither `bidId` nor `adid`, so both fields of the queued event fall back to
    // `bid.id`.
    client->enqueue(ReportEventType::videoStart, &bid, "req-1", "trace-1", "ms-1", QORAdType::rewardedVideo);
    // The same object is changed after the first enqueue, and the checks on batch[0] still expect
    // the old values: the queued event must hold its own copies.
    bid.bidId = "explicit-bid";
    bid.adid = "ad-9";
    client->enqueue(ReportEventType::click, &bid, "req-2", "trace-2", "ms-2", QORAdType::banner);
    // A null bid is accepted and leaves the bid id empty, and an empty request id does not stop
    // the event either; only the trace and placement ids are required.
    client->enqueue(ReportEventType::close, nullptr, "", "trace-3", "ms-3", QORAdType::custom);
    for (auto skipped : {ReportEventType::open, ReportEventType::win, ReportEventType::loss}) {
        client->enqueue(skipped, &bid, "req", "trace", "ms", QORAdType::native);
    }
    client->enqueue(ReportEventType::show, &bid, "req", "", "ms", QORAdType::native);
    client->enqueue(ReportEventType::show, &bid, "req", "trace", "", QORAdType::native);

    // Three of the eight calls are kept: three types have no protocol code, and two events lack a
    // trace or placement id.
    const auto batch = client->takeBatch();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].eventType, 17);
    EXPECT_EQ(batch[0].bidId, "bid-id");
    EXPECT_EQ(batch[0].adId, "bid-id");
    EXPECT_EQ(batch[0].auctionId, "auction-1");
    EXPECT_EQ(batch[0].adFormat, 5);
    // An exact comparison works only because time does not move between the enqueue and this
    // check.
    EXPECT_EQ(batch[0].eventTimeMilliseconds, QORSDKV2Clock::nowMilliseconds());
    EXPECT_EQ(batch[0].attributes, (std::map<std::string, std::string>{{"legacy_event_type", "PLAY"}}));
    EXPECT_EQ(batch[0].eventId.size(), 36u);
    EXPECT_EQ(batch[1].bidId, "explicit-bid");
    EXPECT_EQ(batch[1].adId, "ad-9");
    EXPECT_EQ(batch[1].adFormat, 2);
    EXPECT_EQ(batch[1].attributes.at("legacy_event_type"), "CLICK");
    EXPECT_EQ(batch[2].bidId, "");
    EXPECT_EQ(batch[2].adFormat, 3);
    EXPECT_NE(batch[0].eventId, batch[1].eventId);
}

// Zero, negative and NaN timeouts all become 0.1, while 4.5 passes unchanged. NaN needs its own
// case because every ordering comparison with it is false.
TEST_F(QORSDKV2EventClientTest, TheSendLimitIsTheReportTimeoutButAtLeastATenth) {
    const std::vector<std::pair<double, double>> cases = {
        {0.0, 0.1}, {-3.0, 0.1}, {std::numeric_limits<double>::quiet_NaN(), 0.1}, {4.5, 4.5}};
    for (const auto& [reportTimeout, expected] : cases) {
        {
            std::lock_guard lock(mutex);
            config.reportTimeout = reportTimeout;
        }
        sendAndDrive(makeEvents(1));
        EXPECT_DOUBLE_EQ(http->timeouts().back(), expected) << reportTimeout;
    }
}

TEST_F(QORSDKV2EventClientTest, AnAnnouncedEndpointIsUsedOnlyWhenSafe) {
    struct Case {
        std::string endpoint;
        std::string expected;
    };
    const std::string base = "https://v2.example.com/api";
    // Surrounding spaces are trimmed and the scheme is matched without regard to case, but the
    // URL's text is kept as announced. A path starting with "//" is refused because URL rules read
    // what follows as a host.
    const std::vector<Case> cases = {
        {"", base + "/sdk/v2/events/batch"},
        {"  https://events.example.com/batch?x=1  ", "https://events.example.com/batch?x=1"},
        {"HTTPS://events.example.com/b", "HTTPS://events.example.com/b"},
        {"http://events.example.com/batch", base + "/sdk/v2/events/batch"},
        {"https://user@events.example.com/batch", base + "/sdk/v2/events/batch"},
        {"https://events.example.com/batch#frag", base + "/sdk/v2/events/batch"},
        {"/custom/events", base + "/custom/events"},
        // An announced path is already encoded: its escapes are kept, never encoded a second time.
        {"/collect/events%20v2", base + "/collect/events%20v2"},
        {"/a%2Fb/c", base + "/a%2Fb/c"},
        {"//evil.example.com/events", base + "/sdk/v2/events/batch"},
        {"/with space", base + "/sdk/v2/events/batch"},
        {"/path?query=1", base + "/sdk/v2/events/batch"},
        {"relative/path", base + "/sdk/v2/events/batch"},
        {"ftp://files.example.com/x", base + "/sdk/v2/events/batch"},
    };
    QORConfiguration configuration = sdkv2test::configuration();
    configuration.sdkV2BaseURL = base;
    for (const auto& c : cases) {
        QORSDKV2Session s;
        s.bootstrap.eventEndpoint = c.endpoint;
        const auto url = QORSDKV2EventClient::makeEventsURL(configuration, s);
        // A refused endpoint is not an error: the function still returns a URL, the default one.
        ASSERT_TRUE(url.has_value()) << c.endpoint;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.endpoint;
    }
}

TEST_F(QORSDKV2EventClientTest, EventsFollowTheAnnouncedPath) {
    storeSession("/custom/events");
    service.server().route("POST", "/custom/events", [this](const LoopbackServer::Request& r) {
        auto copy = r;
        // The emulated service is given its usual events path, so it handles the batch as normal,
        // while the request count still shows the path the client really used.
        copy.path = EmbeddedSDKV2Service::kEventsPath;
        return service.sdkV2().handle(copy);
    });
    sendAndDrive(makeEvents(2));
    EXPECT_EQ(service.requestCount("/custom/events"), 1u);
    EXPECT_EQ(posts(), 0u);
}

}  // namespace
}  // namespace qor
