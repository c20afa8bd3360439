#include "qor/reporting/QORTrackingDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/platform/http/URLError.h"
#include "qor/platform/runtime/TaskContext.h"
#include "qor/platform/runtime/WorkerPool.h"
#include "qor/platform/url/URL.h"
#include "qor/util/LinkSafety.h"

namespace qor {

namespace {

constexpr const char* kInvalidURLText = "追踪 URL 无效";
constexpr const char* kBadStatusText = "服务响应状态异常";

QORErrorContext errorContext(const QORTrackingContext& context, const std::string& operation,
                             std::optional<std::int64_t> statusCode) {
    return QORErrorContext{.module = QORErrorModule::report,
                           .operation = operation,
                           .statusCode = statusCode,
                           .requestId = context.requestId,
                           .traceId = context.traceId,
                           .underlyingErrorDescription = std::nullopt};
}

ReportURLResult failure(const std::string& url, const QORTrackingContext& context, std::string message,
                        QORError error) {
    return ReportURLResult{.url = url,
                           .requestId = context.requestId,
                           .success = false,
                           .message = std::move(message),
                           .error = std::move(error)};
}

}  // namespace

QORTrackingDispatcher::QORTrackingDispatcher(std::shared_ptr<HTTPClient> httpClient)
    : httpClient_(std::move(httpClient)) {}

// The results of one dispatch as they complete, and the transfers still running. Owns what the completions need,
// for a started dispatch outlives its caller's arguments.
struct QORTrackingDispatcher::Gathering {
    Gathering(const std::vector<std::string>& urls, const QORTrackingContext& context, const std::string& operation,
              Completion done)
        : urls(urls), context(context), operation(operation), answered(urls.size(), false), done(std::move(done)) {
        results.reserve(urls.size());
    }

    const std::vector<std::string> urls;
    const QORTrackingContext context;
    const std::string operation;
    std::mutex mutex;
    std::condition_variable completed;
    std::vector<ReportURLResult> results;
    std::vector<bool> answered;
    std::vector<HTTPClient::Cancel> cancels;
    bool cancelled = false;
    // The waiting caller gave up at its deadline: answers after that are dropped.
    bool closed = false;
    // The started form's end and its registration with the task it is a step of.
    Completion done;
    std::shared_ptr<platform::TaskContext> task;
    std::optional<platform::TaskContext::WakerId> waker;

    // The waiting caller wakes once, for the last result: a wake-up per result would cost it a thread switch
    // per URL. A started dispatch ends here, on the thread of its last answer.
    void add(std::size_t index, ReportURLResult result) {
        Completion finish;
        std::vector<ReportURLResult> all;
        std::optional<platform::TaskContext::WakerId> registered;
        {
            std::lock_guard lock(mutex);
            if (closed || answered[index]) return;
            answered[index] = true;
            results.push_back(std::move(result));
            if (results.size() != urls.size()) return;
            cancels.clear();
            if (done) {
                finish = std::move(done);
                all = std::move(results);
                registered = std::exchange(waker, std::nullopt);
            }
        }
        if (!finish) {
            completed.notify_one();
            return;
        }
        if (registered) task->removeWaker(*registered);
        platform::CurrentTaskScope scope(task);
        finish(std::move(all));
    }

    // From the calling task's cancellation: ends every transfer, so each completes as cancelled.
    void cancelAll() {
        std::vector<HTTPClient::Cancel> running;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            running = cancels;
        }
        for (const auto& cancel : running) cancel();
    }

    // Sends every URL through `startOne` (one of the client's started forms); invalid URLs, and every URL once the
    // task is cancelled, end at once.
    template <class StartOne>
    void launch(double timeout, StartOne&& startOne) {
        for (std::size_t index = 0; index < urls.size(); ++index) {
            const std::string& url = urls[index];
            if (!isOpenableWebLink(url)) {
                add(index, invalidURL(url, context, operation));
                continue;
            }
            {
                // Once the calling task is cancelled nothing more is sent; the URL fails as a cancelled send does.
                std::unique_lock lock(mutex);
                if (cancelled) {
                    lock.unlock();
                    const auto refused = platform::URLError::make(platform::URLError::Code::cancelled, url);
                    add(index, resultOf(url, context, operation,
                                        std::unexpected(NetworkError::transport(refused.localizedDescription()))));
                    continue;
                }
            }
            // A GET, the request's default.
            URLRequest request;
            request.url = url;
            // Only this gathering's own owner drops it, after its last answer: the completions may hold it.
            HTTPClient::Cancel cancel =
                startOne(std::move(request), timeout, [self = this->shared(), index](HTTPResult answer) {
                    self->add(index, resultOf(self->urls[index], self->context, self->operation, answer));
                });
            std::unique_lock lock(mutex);
            if (cancelled) {
                lock.unlock();
                cancel();
            } else if (!answered[index] && !closed) {
                cancels.push_back(std::move(cancel));
            }
        }
    }

    std::shared_ptr<Gathering> shared() { return self.lock(); }
    std::weak_ptr<Gathering> self;

    static std::shared_ptr<Gathering> make(const std::vector<std::string>& urls, const QORTrackingContext& context,
                                           const std::string& operation, Completion done) {
        auto made = std::make_shared<Gathering>(urls, context, operation, std::move(done));
        made->self = made;
        return made;
    }
};

namespace {
// How long past its requests' time limit a waiting dispatch waits at most: the transport ends each request by its
// limit, so only a transport that lost an answer would make the wait run out.
constexpr double kWaitMarginSeconds = 1.0;
}  // namespace

void QORTrackingDispatcher::start(const std::vector<std::string>& urls, const QORTrackingContext& context,
                                  double timeout, const std::string& operation, Completion completion) const {
    if (urls.empty()) {
        completion({});
        return;
    }
    std::shared_ptr<platform::TaskContext> task = platform::TaskContext::current();
    if (!task) task = platform::TaskContext::make();
    auto gathering = Gathering::make(urls, context, operation, std::move(completion));
    gathering->task = task;
    // Registered before anything is sent, so that no answer can end the dispatch before the registration is kept.
    const auto waker = task->addWaker([weak = std::weak_ptr<Gathering>(gathering)] {
        if (auto target = weak.lock()) target->cancelAll();
    });
    {
        std::lock_guard lock(gathering->mutex);
        gathering->waker = waker;
        if (!waker) gathering->cancelled = true;
    }
    // Under the task, so that a lone URL an idle transport runs here ends with the task's cancellation.
    const platform::CurrentTaskScope scope(task);
    HTTPClient& client = *httpClient_;
    if (urls.size() == 1) {
        // A lone URL, most events' case: an idle transport runs it on this thread, which has nothing else to do,
        // where a started one would hop to the session's thread, its delegate queue and back.
        gathering->launch(timeout, [&client](URLRequest request, double limit, auto answered) {
            return client.startOrRunHere(std::move(request), limit, std::move(answered));
        });
    } else {
        gathering->launch(timeout, [&client](URLRequest request, double limit, auto answered) {
            return client.start(std::move(request), limit, std::move(answered));
        });
    }
}

std::vector<ReportURLResult> QORTrackingDispatcher::dispatch(const std::vector<std::string>& urls,
                                                             const QORTrackingContext& context, double timeout,
                                                             const std::string& operation) const {
    if (urls.empty()) return {};
    // A lone URL is sent from this thread: the blocking send drives the transfer itself when the session is idle,
    // and otherwise waits for the session's driver, never for a job of the pool.
    if (urls.size() == 1) {
        const std::string& url = urls.front();
        // Made in place: a braced list would copy its one result into the vector.
        std::vector<ReportURLResult> results;
        results.reserve(1);
        if (!isOpenableWebLink(url)) {
            results.push_back(invalidURL(url, context, operation));
            return results;
        }
        // A GET, the request's default.
        URLRequest request;
        request.url = url;
        results.push_back(resultOf(url, context, operation, httpClient_->send(std::move(request), timeout)));
        return results;
    }
    // Every URL's request runs at once as a transfer of the HTTP client; their answers reach this thread from the
    // transport's driver, so however many dispatches wait side by side, none waits for a worker of the pool.
    auto gathering = Gathering::make(urls, context, operation, nullptr);
    const platform::CancellationWaker waker([gathering] { gathering->cancelAll(); });
    // Without a waker (the task was cancelled already) nothing else touches the gathering yet.
    if (waker.cancelledAtStart()) gathering->cancelled = true;
    HTTPClient& client = *httpClient_;
    gathering->launch(timeout, [&client](URLRequest request, double limit, auto answered) {
        return client.startAwaited(std::move(request), limit, std::move(answered));
    });

    const double limit = timeout > 0 ? timeout : URLRequest::defaultTimeoutSeconds;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(limit + kWaitMarginSeconds));
    std::unique_lock lock(gathering->mutex);
    const auto allIn = [&] { return gathering->results.size() == urls.size(); };
    if (!allIn()) {
        platform::BlockingScope blocking;
        gathering->completed.wait_until(lock, deadline, allIn);
    }
    if (allIn()) return std::move(gathering->results);
    // Past the deadline: what is still unanswered fails as timed out, and its transfer is ended.
    gathering->closed = true;
    for (std::size_t index = 0; index < urls.size(); ++index) {
        if (gathering->answered[index]) continue;
        gathering->results.push_back(
            resultOf(urls[index], context, operation, std::unexpected(NetworkError::requestTimeout())));
    }
    std::vector<HTTPClient::Cancel> running = std::move(gathering->cancels);
    std::vector<ReportURLResult> results = std::move(gathering->results);
    lock.unlock();
    for (const auto& cancel : running) cancel();
    return results;
}

ReportURLResult QORTrackingDispatcher::invalidURL(const std::string& url, const QORTrackingContext& context,
                                                  const std::string& operation) {
    return failure(
        url, context, kInvalidURLText,
        QORError(QORErrorCode::invalidTrackingURL, errorContext(context, operation, std::nullopt), kInvalidURLText,
                 "invalid tracking url=" + url, QORErrorDomain::click, QORErrorLevel::error, QORErrorStage::click));
}

ReportURLResult QORTrackingDispatcher::resultOf(const std::string& url, const QORTrackingContext& context,
                                                const std::string& operation, const HTTPResult& answer) {
    if (!answer) {
        QORRequestContext requestContext{.module = QORErrorModule::report,
                                         .operation = operation,
                                         .traceId = context.traceId,
                                         .requestId = context.requestId,
                                         .startTime = platform::Date::now()};
        QORError error = QORErrorMapper::map(answer.error(), QORErrorModule::report, operation, requestContext);
        std::string message = error.userDescription;
        return failure(url, context, std::move(message), std::move(error));
    }
    const std::int64_t status = answer->statusCode;
    if (status >= 200 && status <= 299)
        return ReportURLResult{
            .url = url, .requestId = context.requestId, .success = true, .message = "ok", .error = std::nullopt};
    return failure(url, context, kBadStatusText,
                   QORError(QORErrorCode::invalidHTTPStatus, errorContext(context, operation, status), kBadStatusText,
                            "tracking status=" + std::to_string(status), QORErrorDomain::request, QORErrorLevel::error,
                            QORErrorStage::request));
}

}  // namespace qor
