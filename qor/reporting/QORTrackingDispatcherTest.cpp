/*
 * Checks how tracking URLs are sent and how each one ends as a result, first against local servers
 * and then against scripted clients that fix the answer, the thread or the loss of an answer. The
 * choice of path matters throughout: a dispatch of one URL uses the client's blocking send, while
 * several go through started transfers gathered until the last answer. Tests that must act during
 * a dispatch run it in a task and drive the main loop meanwhile. The last two tests cover the
 * failure log, which groups the same kind of results by a key.
 */
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/QORTrackingDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qor/diagnostics/QORLogger.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/reporting/QORTrackingLogger.h"
#include "testing/EmbeddedAdService.h"
#include "testing/LogCapture.h"
#include "testing/LoopbackServer.h"

namespace qor {
namespace {

using testkit::EmbeddedAdService;

// The values follow the struct's member order, so a new member in the middle would shift them. The
// ids "req-1" and "trace-1" are the ones the tests look for in results and log lines.
QORTrackingContext trackingContext() {
    return QORTrackingContext{"req-1", "trace-1", "bid-1", "ms-1", "banner", std::nullopt, std::nullopt};
}

// Answers every request with one scripted result, without a network.
class ScriptedHTTPClient final : public HTTPClient {
public:
    explicit ScriptedHTTPClient(HTTPResult answer) : answer_(std::move(answer)) {}
    // Only the blocking form is scripted, so a test reaches the answer by dispatching a single web
    // URL.
    HTTPResult send(URLRequest, double) override { return answer_; }

private:
    HTTPResult answer_;
};

// Passes every request to another client and counts the answers it has handed on, so that a test can wait until
// the caller has taken an answer rather than until the server has written it.
class CountingHTTPClient final : public HTTPClient {
public:
    explicit CountingHTTPClient(std::shared_ptr<HTTPClient> inner) : inner_(std::move(inner)) {}
    HTTPResult send(URLRequest request, double timeout) override { return inner_->send(std::move(request), timeout); }
    // A waiting dispatch of several URLs calls startAwaited, which this class does not override.
    // The tests rely on that form arriving here, for otherwise nothing would be counted.
    Cancel start(URLRequest request, double timeout, std::function<void(HTTPResult)> completion) override {
        return inner_->start(std::move(request), timeout,
                             [this, completion = std::move(completion)](HTTPResult answer) {
                                 // The answer is handed on before it is counted, so a count of 1
                                 // means that the dispatcher has already stored that result.
                                 // Counting first would let a test go on too early. The lambda
                                 // holds a bare this, so the client must outlive its transfers.
                                 completion(std::move(answer));
                                 delivered_.fetch_add(1);
                             });
    }
    int delivered() const { return delivered_.load(); }

private:
    std::shared_ptr<HTTPClient> inner_;
    std::atomic<int> delivered_{0};
};

// Answers 200 from either form and records which form each request took and on which thread it was sent.
class FormRecordingHTTPClient final : public HTTPClient {
public:
    HTTPResult send(URLRequest, double) override {
        // The blocking form records the thread it runs on, which shows whether the dispatcher sent
        // the URL itself or passed it to another thread.
        std::lock_guard lock(mutex_);
        sendThreads_.push_back(std::this_thread::get_id());
        return HTTPResponse{.statusCode = 200};
    }
    Cancel start(URLRequest, double, std::function<void(HTTPResult)> completion) override {
        // The completion runs on its own thread and does not take this mutex, so it may finish
        // even before start returns. The dispatcher then finds the URL already answered and keeps
        // no cancel handle for it.
        std::lock_guard lock(mutex_);
        ++starts_;
        completions_.emplace_back(
            [completion = std::move(completion)] { completion(HTTPResponse{.statusCode = 200}); });
        return [] {};
    }
    ~FormRecordingHTTPClient() override {
        // A joinable std::thread must be joined before it is destroyed, or the program terminates.
        // No lock is needed as long as nobody calls start during destruction.
        for (auto& thread : completions_) thread.join();
    }
    std::vector<std::thread::id> sendThreads() const {
        std::lock_guard lock(mutex_);
        return sendThreads_;
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::thread::id> sendThreads_;
    int starts_ = 0;
    // The started transfers' completions, each from a thread of its own, as a transport's would come.
    std::vector<std::thread> completions_;
};

class QORTrackingDispatcherTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs against a
    // service that did not start.
    void SetUp() override { ASSERT_TRUE(service.start()); }

    std::string trackingURL(const std::string& name) const { return service.trackingBaseUrl() + "/" + name; }

    EmbeddedAdService service;
    // Declared before the dispatcher, whose client is built from it. Members are destroyed in
    // reverse order, so the dispatcher goes first, then the session, and the service last.
    platform::HttpSession session;
    QORTrackingDispatcher dispatcher{std::make_shared<URLSessionHTTPClient>(session)};
};

TEST_F(QORTrackingDispatcherTest, EachURLEndsAsOneResultAndOnlyWebURLsAreSent) {
    service.setTrackingStatus("/track/missing", 404);
    service.setTrackingStatus("/track/boom", 500);
    service.setTrackingStatus("/track/created", 201);
    int closedPort = 0;
    {
        // This server exists only to obtain a port number. It is gone at the end of the block, so
        // a connection to that port is refused, which gives a transport failure without leaving
        // the machine.
        testkit::LoopbackServer closed;
        ASSERT_TRUE(closed.start());
        closedPort = closed.port();
    }
    // Host, port and path are those of the running service, so only the absent scheme can make
    // this text invalid.
    const std::string hostOnly = "127.0.0.1:" + std::to_string(service.port()) + "/track/schemeless";
    const std::string refusedHost = "http://127.0.0.1:" + std::to_string(closedPort) + "/track/refused";

    // The code is empty exactly for the successes, and the status is set only where an HTTP answer
    // was received and rejected.
    struct Expected {
        bool success;
        std::string message;
        std::optional<QORErrorCode> code;
        std::optional<std::int64_t> status;
    };
    // The text is written out again instead of shared with the dispatcher, so a change of the
    // user-visible wording shows up as a failure here.
    const std::string invalid = "追踪 URL 无效";
    const std::map<std::string, Expected> expected = {
        {trackingURL("ok?ts=1"), {true, "ok", std::nullopt, std::nullopt}},
        {trackingURL("created"), {true, "ok", std::nullopt, std::nullopt}},
        {trackingURL("点击?kw=手机"), {true, "ok", std::nullopt, std::nullopt}},
        {trackingURL("missing"), {false, "服务响应状态异常", QORErrorCode::invalidHTTPStatus, 404}},
        {trackingURL("boom"), {false, "服务响应状态异常", QORErrorCode::invalidHTTPStatus, 500}},
        {hostOnly, {false, invalid, QORErrorCode::invalidTrackingURL, std::nullopt}},
        {"ftp://127.0.0.1:" + std::to_string(service.port()) + "/track/ftp",
         {false, invalid, QORErrorCode::invalidTrackingURL, std::nullopt}},
        {"javascript:fetch('/track/js')", {false, invalid, QORErrorCode::invalidTrackingURL, std::nullopt}},
        {"http:///track/nohost", {false, invalid, QORErrorCode::invalidTrackingURL, std::nullopt}},
        {"https://t.example/a b", {false, invalid, QORErrorCode::invalidTrackingURL, std::nullopt}},
        {"", {false, invalid, QORErrorCode::invalidTrackingURL, std::nullopt}},
        {refusedHost,
         {false, QORError::defaultUserDescription(QORErrorCode::networkUnavailable), QORErrorCode::networkUnavailable,
          std::nullopt}},
    };
    std::vector<std::string> urls;
    for (const auto& [url, outcome] : expected) urls.push_back(url);

    // Twelve URLs go out in one dispatch: five are answered by the service, six are turned down
    // before sending and one is refused by the closed port. A bad URL must not keep the others
    // from being sent.
    const auto results = dispatcher.dispatch(urls, trackingContext(), 5, "track_click");

    ASSERT_EQ(results.size(), urls.size());
    std::map<std::string, int> seen;
    for (const ReportURLResult& result : results) {
        SCOPED_TRACE(result.url);
        ++seen[result.url];
        // Results come in completion order, so each is matched to its expectation by URL and not
        // by position. at() throws for a URL that was never asked for.
        const Expected& want = expected.at(result.url);
        EXPECT_EQ(result.requestId, "req-1");
        EXPECT_EQ(result.success, want.success);
        EXPECT_EQ(result.message, want.message);
        // Fatal, because the code below dereferences both the error and the expected code. After
        // this check either both are present or neither is.
        ASSERT_EQ(result.error.has_value(), want.code.has_value());
        if (!result.error) continue;
        const QORError& error = *result.error;
        EXPECT_EQ(error.code, *want.code);
        EXPECT_EQ(error.context.module, QORErrorModule::report);
        EXPECT_EQ(error.context.operation, "track_click");
        // An answered 404 keeps its status in the error context, while an invalid URL and a
        // refused connection have no status at all.
        EXPECT_EQ(error.context.statusCode, want.status);
        EXPECT_EQ(error.context.requestId, "req-1");
        EXPECT_EQ(error.context.traceId, "trace-1");
        if (error.code == QORErrorCode::invalidTrackingURL) {
            EXPECT_EQ(error.debugDescription, "invalid tracking url=" + result.url);
            EXPECT_EQ(error.errorDomain, QORErrorDomain::click);
            EXPECT_EQ(error.errorStage, QORErrorStage::click);
            EXPECT_EQ(error.context.underlyingErrorDescription, std::nullopt);
        }
        if (error.code == QORErrorCode::invalidHTTPStatus) {
            EXPECT_EQ(error.debugDescription, "tracking status=" + std::to_string(*want.status));
            EXPECT_EQ(error.errorDomain, QORErrorDomain::request);
            EXPECT_EQ(error.errorLevel, QORErrorLevel::error);
            EXPECT_EQ(error.errorStage, QORErrorStage::request);
        }
    }
    // There are as many results as URLs, and now as many distinct URLs, so no URL was reported
    // twice in place of another.
    EXPECT_EQ(seen.size(), urls.size());

    // Only the five web URLs on the service reached it, each once, as a bare GET, raw non-ASCII text escaped.
    std::map<std::string, std::string> hits;
    // The "?" is added even when the query is empty, which is why "/track/missing?" ends in one.
    // The service reports the path decoded but the query as it was sent, so only the query shows
    // the escapes.
    for (const auto& hit : service.trackingHits()) hits[hit.path + "?" + hit.query] = hit.method;
    EXPECT_EQ(hits, (std::map<std::string, std::string>{{"/track/boom?", "GET"},
                                                        {"/track/created?", "GET"},
                                                        {"/track/missing?", "GET"},
                                                        {"/track/ok?ts=1", "GET"},
                                                        {"/track/点击?kw=%E6%89%8B%E6%9C%BA", "GET"}}));
    for (const auto& request : service.server().received()) {
        EXPECT_TRUE(request.body.empty());
        EXPECT_TRUE(request.header("content-type").empty()) << request.path;
    }
    // With no URLs the dispatch returns before it builds a gathering or touches the client.
    EXPECT_TRUE(dispatcher.dispatch({}, trackingContext(), 5, "track_click").empty());
}

TEST_F(QORTrackingDispatcherTest, ResultsArriveInCompletionOrder) {
    auto client = std::make_shared<CountingHTTPClient>(std::make_shared<URLSessionHTTPClient>(session));
    QORTrackingDispatcher counted(client);
    // The slow URL stands first in the list but its answer is held back, so the order of the list
    // and the order of the answers differ.
    service.holdTracking("/track/slow");
    const std::vector<std::string> urls = {trackingURL("slow"), trackingURL("fast")};
    // dispatch blocks its caller, so it runs in a task while this thread drives the loop and
    // controls the server. The lambda captures locals by reference, which holds because the test
    // waits for the task to finish.
    auto dispatch = platform::Task<std::vector<ReportURLResult>>::run(
        [&] { return counted.dispatch(urls, trackingContext(), 10, "track_show"); });
    // The slow answer is held until the dispatcher has taken the fast one: an answer merely written by the server
    // could still be read in the same round as the slow one.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return client->delivered() == 1; }, 10));
    service.releaseTracking("/track/slow");
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return dispatch.isFinished(); }, 10));
    // The client counts after handing an answer on, so the dispatch can finish before the last count lands.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return client->delivered() == 2; }, 10));

    const auto results = dispatch.value();
    ASSERT_EQ(results.size(), 2u);
    // The second URL was answered first and therefore comes first. A caller that needs the order
    // of its list has to match results by url.
    EXPECT_EQ(results[0].url, urls[1]);
    EXPECT_EQ(results[1].url, urls[0]);
    EXPECT_TRUE(results[0].success && results[1].success);
}

TEST_F(QORTrackingDispatcherTest, CancellingTheCallingTaskEndsWhatIsStillRunningAndSendsNoMore) {
    service.holdTracking("/track/held");
    const std::vector<std::string> urls = {trackingURL("held"), trackingURL("quick")};
    // One URL only, so this half covers the blocking send: the cancellation has to reach a
    // transfer that the calling thread itself waits for.
    auto dispatch = platform::Task<std::vector<ReportURLResult>>::run(
        [&] { return dispatcher.dispatch({urls[0]}, trackingContext(), 30, "track_show"); });
    // Waits until the service has seen the request. Cancelling sooner could stop it before it was
    // sent, which is the case of the second half.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return service.trackingHits().size() == 1; }, 10));
    dispatch.cancel();
    // The held request is still unanswered: only the cancellation can end the dispatch.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return dispatch.isFinished(); }, 10));
    const auto results = dispatch.value();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].success);
    ASSERT_TRUE(results[0].error.has_value());
    // A cancelled transfer arrives as a transport failure and is mapped to networkUnavailable, not
    // to requestCancelled. Code that tells the two apart cannot rely on this error code.
    EXPECT_EQ(results[0].error->code, QORErrorCode::networkUnavailable);
    service.releaseTracking("/track/held");

    // Forgets the hit of the first half, so that the final check counts only what the cancelled
    // task sent.
    service.clear();
    auto cancelledFirst = platform::Task<std::vector<ReportURLResult>>::run([&] {
        // Returns at once when cancelled, and the dispatch then starts on a cancelled task.
        if (platform::this_task::sleepFor(3600)) return std::vector<ReportURLResult>{};
        // Two URLs take the gathering path. The waker reports that the task was cancelled at the
        // start, so each URL is failed in the launch loop without a call to the client.
        return dispatcher.dispatch(urls, trackingContext(), 30, "track_show");
    });
    cancelledFirst.cancel();
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return cancelledFirst.isFinished(); }, 10));
    const auto refused = cancelledFirst.value();
    // Also shows that the dispatch was really reached: had the sleep run its full time, the task
    // would have returned an empty list.
    ASSERT_EQ(refused.size(), 2u);
    for (const auto& result : refused) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error->code, QORErrorCode::networkUnavailable);
    }
    EXPECT_TRUE(service.trackingHits().empty());
}

// A lone URL is sent from the calling thread with the blocking form (no hop to the transport's threads and back);
// several go out together as started transfers. Either way each URL ends as exactly one result.
TEST(QORTrackingDispatcherFormTest, ALoneURLIsSentFromTheCallingThreadAndSeveralAreStarted) {
    // sends counts the calls of the blocking form and starts those of the started form. Together
    // they show which path a dispatch took.
    struct Case {
        std::vector<std::string> urls;
        std::size_t sends;
        int starts;
        std::size_t successes;
    };
    // The path depends on how many URLs are given, not on how many are valid. One ftp URL reaches
    // neither form. In the last case three texts are given and one is turned down, so two
    // transfers are started and two succeed.
    const std::vector<Case> cases = {
        {{"https://t.example/one"}, 1, 0, 1},
        {{"ftp://t.example/one"}, 0, 0, 0},
        {{"https://t.example/a", "https://t.example/b"}, 0, 2, 2},
        {{"https://t.example/a", "javascript:void(0)", "https://t.example/c"}, 0, 2, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.urls.front() + " of " + std::to_string(test.urls.size()));
        // A new client for each case, so the counts begin at zero.
        auto client = std::make_shared<FormRecordingHTTPClient>();
        const QORTrackingDispatcher dispatcher(client);
        const auto results = dispatcher.dispatch(test.urls, trackingContext(), 3, "track_show");
        ASSERT_EQ(results.size(), test.urls.size());
        std::map<std::string, int> perURL;
        std::size_t successes = 0;
        for (const auto& result : results) {
            ++perURL[result.url];
            successes += result.success ? 1 : 0;
        }
        // Each URL has one result and the total was checked above, so the list holds neither
        // duplicates nor strangers.
        for (const auto& url : test.urls) EXPECT_EQ(perURL[url], 1) << url;
        EXPECT_EQ(successes, test.successes);
        const auto sendThreads = client->sendThreads();
        ASSERT_EQ(sendThreads.size(), test.sends);
        // Has no threads to compare when nothing was sent by the blocking form; the size check
        // above covers those cases.
        for (const auto& thread : sendThreads) EXPECT_EQ(thread, std::this_thread::get_id());
        EXPECT_EQ(client->starts(), test.starts);
    }
}

// More dispatches of two URLs than the pool may ever have threads, side by side, against a server that answers
// each request only after 0.2 s, so that all of them wait for answers at once: every dispatch still returns (with
// one result per URL, answered or timed out by its limit), and a job queued behind them, with a request of its
// own, still runs and gets its answer. The bounds are far beyond what the burst needs; only a stall reaches them.
TEST(QORTrackingDispatcherBurstTest, DispatchesWaitingSideBySideNeverHoldUpThePoolOrEachOther) {
    testkit::LoopbackServer slow;
    // Matches by prefix because each dispatch uses paths of its own, such as "/track/17/a" and
    // "/track/17/b".
    slow.routePrefix("GET", "/track/", [](const testkit::LoopbackServer::Request&) {
        testkit::LoopbackServer::Response response;
        response.body = "";
        response.delaySeconds = 0.2;
        return response;
    });
    ASSERT_TRUE(slow.start());
    // A server of its own for the queued job, so that its answer does not depend on the load of
    // the slow one.
    testkit::LoopbackServer quick;
    quick.route("GET", "/load",
                [](const testkit::LoopbackServer::Request&) { return testkit::LoopbackServer::Response{}; });
    ASSERT_TRUE(quick.start());
    platform::HttpSession session;
    const auto client = std::make_shared<URLSessionHTTPClient>(session);
    const QORTrackingDispatcher dispatcher(client);
    // Past the pool's bound on any host: once that many wait, no worker is left but those the dispatches hold.
    const std::size_t count = std::max<std::size_t>(1000, platform::WorkerPool::shared().threadLimit() + 100);
    // The limit is five times the server's delay, yet under this load some requests may still time
    // out. Both outcomes count, since the test asks only for a complete list of results.
    constexpr double kTimeout = 1;

    // Lets the same burst run through dispatch and through start, which hold on to a worker for
    // very different lengths of time.
    struct Form {
        const char* name;
        // Runs one dispatch as a pool job and calls `returned` with its results.
        std::function<void(std::vector<std::string>, std::function<void(std::vector<ReportURLResult>)>)> run;
    };
    const std::vector<Form> forms = {
        {"waited",
         [&](std::vector<std::string> urls, std::function<void(std::vector<ReportURLResult>)> returned) {
             // The pool worker stays inside dispatch until both answers are in or the wait runs
             // out. The job runs after this function has returned, so it owns the URLs and the
             // callback instead of referring to them.
             platform::Task<void>::run([&dispatcher, urls = std::move(urls), returned = std::move(returned)] {
                 returned(dispatcher.dispatch(urls, trackingContext(), kTimeout, "track_show"));
             });
         }},
        {"started",
         [&](std::vector<std::string> urls, std::function<void(std::vector<ReportURLResult>)> returned) {
             // The worker is free again as soon as start returns. The task stays unfinished until
             // finish is called from the completion, so its end still marks the end of the
             // dispatch.
             platform::Task<void>::runHandingOn(
                 [&dispatcher, urls = std::move(urls), returned = std::move(returned)](platform::TaskFinish finish) {
                     // The completion keeps copies of returned and finish, because it may run
                     // after the job's own closure has ended.
                     dispatcher.start(urls, trackingContext(), kTimeout, "track_show",
                                      [returned, finish](std::vector<ReportURLResult> results) {
                                          returned(std::move(results));
                                          finish();
                                      });
                 });
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // Counted afresh for each form. The callbacks refer to these counters directly, so the
        // loop must not move on before every dispatch has returned.
        std::atomic<std::size_t> returned{0};
        std::atomic<std::size_t> whole{0};
        // With a thread limit of 64 this makes 1000 dispatches, and with a limit of 1500 it makes
        // 1600. Either way there are more than the pool has threads.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string base = slow.baseUrl() + "/track/" + std::to_string(i);
            form.run({base + "/a", base + "/b"}, [&](std::vector<ReportURLResult> results) {
                // whole is raised before returned, so once returned reaches count, whole has its
                // final value too.
                if (results.size() == 2) whole.fetch_add(1);
                returned.fetch_add(1);
            });
        }
        // Queued behind every dispatch, as a load started meanwhile would be.
        std::atomic<int> loadStatus{0};
        // This job gives its worker back right after starting the request, so it needs a free
        // thread only for a moment. If the dispatches held all of them for good, it would never
        // begin.
        auto load = platform::Task<void>::runHandingOn([&](platform::TaskFinish finish) {
            URLRequest request;
            request.url = quick.baseUrl() + "/load";
            client->start(std::move(request), 10, [&loadStatus, finish](HTTPResult answer) {
                // A transport failure is stored as -1, which tells it apart from the initial 0 of
                // a request that was never answered. The value is stored before finish, so it can
                // be read once the task has finished.
                loadStatus.store(answer ? static_cast<int>(answer->statusCode) : -1);
                finish();
            });
        });
        // Not fatal, so that after a stalled load the test still goes on to wait for the
        // dispatches that write to this round's counters.
        EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return load.isFinished(); }, 60))
            << "with " << returned.load() << " of " << count << " dispatches returned";
        EXPECT_EQ(loadStatus.load(), 200);
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return returned.load() == count; }, 60))
            << returned.load() << " of " << count << " returned";
        // A dispatch that came back with fewer or more than two results would leave this count
        // short.
        EXPECT_EQ(whole.load(), count);
    }
}

// A waiting dispatch whose transport never answers gives up one second past its limit: the URLs fail as timed out.
TEST(QORTrackingDispatcherBurstTest, AWaitingDispatchEndsByItsLimitWhenAnAnswerIsLost) {
    class LosingHTTPClient final : public HTTPClient {
    public:
        HTTPResult send(URLRequest, double) override { return std::unexpected(NetworkError::requestTimeout()); }
        // The completion is dropped without being called, as if the answer had been lost. The
        // returned handle only counts, so a cancel brings no late answer either.
        Cancel start(URLRequest, double, std::function<void(HTTPResult)>) override {
            return [this] { cancels_.fetch_add(1); };
        }
        int cancels() const { return cancels_.load(); }

    private:
        std::atomic<int> cancels_{0};
    };
    auto client = std::make_shared<LosingHTTPClient>();
    const QORTrackingDispatcher dispatcher(client);
    // The wait lasts about 0.01 + 1 = 1.01 seconds. Two URLs are needed here: a single one would
    // go through send, which answers at once and never reaches the deadline.
    const auto results =
        dispatcher.dispatch({"https://t.example/a", "https://t.example/b"}, trackingContext(), 0.01, "track_show");
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_FALSE(result.success);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code, QORErrorCode::requestTimeout);
    }
    // Giving up does not merely abandon the transfers: after closing the gathering, dispatch calls
    // the cancel handle of each one, here once per URL.
    EXPECT_EQ(client->cancels(), 2);
}

TEST(QORTrackingDispatcherMappingTest, TransportFailuresTakeTheMappedErrorAndItsText) {
    // Covers three kinds of client failure. The dispatcher does not translate them itself but
    // passes them to the error mapper, so these pairs also pin down the mapper's choice.
    const std::vector<std::pair<NetworkError, QORErrorCode>> cases = {
        {NetworkError::requestTimeout(), QORErrorCode::requestTimeout},
        {NetworkError::transport("connection reset"), QORErrorCode::networkUnavailable},
        {NetworkError::invalidResponse(), QORErrorCode::invalidResponseFormat},
    };
    for (const auto& [failure, code] : cases) {
        // The single URL is valid, so it passes the link check and the scripted failure comes back
        // from send.
        QORTrackingDispatcher dispatcher(std::make_shared<ScriptedHTTPClient>(std::unexpected(failure)));
        const auto results = dispatcher.dispatch({"https://t.example/x"}, trackingContext(), 3, "track_show");
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].error.has_value());
        EXPECT_FALSE(results[0].success);
        EXPECT_EQ(results[0].error->code, code);
        // The result's message is taken from the mapped error, so what a host displays and what
        // the error says are the same text.
        EXPECT_EQ(results[0].message, results[0].error->userDescription);
        EXPECT_EQ(results[0].error->context.operation, "track_show");
        EXPECT_EQ(results[0].error->context.traceId, "trace-1");
        // No response was received, so there is no status to report. Only a received answer
        // outside 200 to 299 fills this field.
        EXPECT_EQ(results[0].error->context.statusCode, std::nullopt);
    }
}

TEST(QORTrackingLoggerTest, FailureReasonsByErrorCode) {
    const QORErrorContext context{.module = QORErrorModule::report,
                                  .operation = "track_show",
                                  .statusCode = std::nullopt,
                                  .requestId = "r",
                                  .traceId = "t",
                                  .underlyingErrorDescription = std::nullopt};
    // Same context but with an underlying description, so the transport security wording can be
    // tried in this field apart from the debug text.
    QORErrorContext withUnderlying = context;
    withUnderlying.underlyingErrorDescription =
        "The resource could not be loaded because the App Transport "
        "Security policy requires the use of a secure connection.";
    // The code alone decides most rows. For networkUnavailable the text matters as well:
    // "connection refused" gives "transport", while the App Transport Security wording gives
    // "ats_policy" whether it stands in the underlying or in the debug description. A missing
    // error is "unknown", and a code without a reason of its own is "other".
    const std::vector<std::pair<std::optional<QORError>, std::string_view>> cases = {
        {std::nullopt, "unknown"},
        {QORError(QORErrorCode::requestTimeout, context), "timeout"},
        {QORError(QORErrorCode::networkUnavailable, context, std::nullopt, "connection refused"), "transport"},
        {QORError(QORErrorCode::networkUnavailable, withUnderlying, std::nullopt, "load failed"), "ats_policy"},
        {QORError(QORErrorCode::networkUnavailable, context, std::nullopt, "App Transport Security blocked it"),
         "ats_policy"},
        {QORError(QORErrorCode::invalidHTTPStatus, context), "http_status"},
        {QORError(QORErrorCode::invalidTrackingURL, context), "invalid_url"},
        {QORError(QORErrorCode::requestCancelled, context), "other"},
    };
    for (const auto& [error, reason] : cases) {
        EXPECT_EQ(QORTrackingLogger::failureReason(error), reason) << (error ? error->description() : "none");
    }
}

TEST(QORTrackingLoggerTest, FailureLinesAreCountedPerKeyInKeyOrderAndOnlyWithDetailedLogging) {
    testkit::LogCapture capture;
    // Builds failures that differ only in their URL, so whether two of them are counted together
    // depends on the endpoint part of the key alone.
    const auto status404 = [](const std::string& url) {
        QORErrorContext context{.module = QORErrorModule::report,
                                .operation = "track_show",
                                .statusCode = 404,
                                .requestId = "r",
                                .traceId = "t",
                                .underlyingErrorDescription = std::nullopt};
        return ReportURLResult{.url = url,
                               .requestId = "r",
                               .success = false,
                               .message = "x",
                               .error = QORError(QORErrorCode::invalidHTTPStatus, context)};
    };
    // Three failures and one success. The two 404 results differ in the case of the host, the path
    // and the query but share a key, so two lines are expected, with counts of 2 and 1.
    const std::vector<ReportURLResult> results = {
        status404("https://T.Example.com/a"),
        {"not a url", "r", false, "x",
         QORError(QORErrorCode::invalidTrackingURL, QORErrorContext{QORErrorModule::report, "track_show"})},
        {"https://ok.example/", "r", true, "ok", std::nullopt},
        status404("https://t.example.com/b?x=1"),
    };
    const QORRequestContext requestContext{.module = QORErrorModule::report,
                                           .operation = "track",
                                           .traceId = "t",
                                           .requestId = "r",
                                           .startTime = platform::Date::now()};

    // Called before logging is configured, and nothing may be written. The same call is repeated
    // below after the switch, so the setting is the only difference.
    QORTrackingLogger::logFailures(results, QORTrackingEvent::show, trackingContext(), requestContext);
    EXPECT_TRUE(capture.messages().empty());

    EXPECT_EQ(QORTrackingLogger::failureKey(results[0]),
              "endpoint=https://t.example.com code=invalidHTTPStatus reason=http_status status=404");
    // Text that yields neither scheme nor host gets a fixed endpoint, and a missing status is
    // written as "-", so the key has the same four parts in each case.
    EXPECT_EQ(QORTrackingLogger::failureKey(results[1]),
              "endpoint=invalid://invalid code=invalidTrackingURL reason=invalid_url status=-");
    // Here the scheme can be read but there is no host, so only the host is replaced. Without an
    // error both code and reason become "unknown".
    EXPECT_EQ(QORTrackingLogger::failureKey({"mailto:x@y", "r", false, "x", std::nullopt}),
              "endpoint=mailto://invalid code=unknown reason=unknown status=-");

    // Changes the shared logger, not a local one, so the setting holds for whatever logs after
    // this call.
    QORLogger::shared().configure(true, QORLogLevel::info, false, false, false, 50);
    QORTrackingLogger::logFailures(results, QORTrackingEvent::show, trackingContext(), requestContext);
    const auto lines = capture.lines();
    // The success adds no line. The order follows the keys and not the results: "endpoint=https"
    // sorts before "endpoint=invalid".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[WARNING]"), std::string::npos) << lines[0];
    // The trace comes from the tracking context, not from the request context, whose trace id is
    // "t". The operation is "track", as in the request context, and not the "track_show" of the
    // errors.
    EXPECT_NE(lines[0].find("[module=report][op=track][trace=trace-1]"), std::string::npos) << lines[0];
    // The logger redacts the host.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "track failure event=show endpoint=<redacted-url> code=invalidHTTPStatus reason=http_status "
                  "status=404 count=2",
                  "track failure event=show endpoint=invalid://invalid code=invalidTrackingURL reason=invalid_url "
                  "status=- count=1"}));
}

}  // namespace
}  // namespace qor
