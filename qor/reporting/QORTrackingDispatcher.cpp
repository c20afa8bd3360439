#include "qor/reporting/QORTrackingDispatcher.h"

#include <condition_variable>
#include <mutex>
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
    return QORErrorContext{QORErrorModule::report, operation,       statusCode,
                           context.requestId,      context.traceId, std::nullopt};
}

ReportURLResult failure(const std::string& url, const QORTrackingContext& context, std::string message,
                        QORError error) {
    return ReportURLResult{url, context.requestId, false, std::move(message), std::move(error)};
}

}  // namespace

QORTrackingDispatcher::QORTrackingDispatcher(std::shared_ptr<HTTPClient> httpClient)
    : httpClient_(std::move(httpClient)) {}

// The results of one dispatch as they complete, and the transfers still running.
struct QORTrackingDispatcher::Gathering {
    explicit Gathering(std::size_t count) : expected(count) { results.reserve(count); }

    const std::size_t expected;
    std::mutex mutex;
    std::condition_variable completed;
    std::vector<ReportURLResult> results;
    std::vector<HTTPClient::Cancel> cancels;
    bool cancelled = false;

    // The waiting caller wakes once, for the last result: a wake-up per result would cost it a thread switch
    // per URL.
    void add(ReportURLResult result) {
        bool last = false;
        {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            last = results.size() == expected;
        }
        if (last) completed.notify_one();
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
};

std::vector<ReportURLResult> QORTrackingDispatcher::dispatch(const std::vector<std::string>& urls,
                                                             const QORTrackingContext& context, double timeout,
                                                             const std::string& operation) const {
    if (urls.empty()) return {};
    // A lone URL, most events' case, is sent from this thread: the blocking send drives the transfer itself when
    // the session is idle, where a started one would hop to the session's thread, its delegate queue and back.
    if (urls.size() == 1) {
        const std::string& url = urls.front();
        const auto parsed = platform::URL::parse(url);
        if (!parsed || !isOpenableWebLink(*parsed)) return {invalidURL(url, context, operation)};
        URLRequest request;
        request.method = "GET";
        request.url = url;
        return {resultOf(url, context, operation, httpClient_->send(std::move(request), timeout))};
    }
    // Every URL's request runs at once as a transfer of the HTTP client; no thread waits for any one of them.
    auto gathering = std::make_shared<Gathering>(urls.size());
    const platform::CancellationWaker waker([gathering] { gathering->cancelAll(); });
    // Without a waker (the task was cancelled already) nothing else touches the gathering yet.
    if (waker.cancelledAtStart()) gathering->cancelled = true;
    for (const std::string& url : urls) {
        const auto parsed = platform::URL::parse(url);
        if (!parsed || !isOpenableWebLink(*parsed)) {
            gathering->add(invalidURL(url, context, operation));
            continue;
        }
        {
            // Once the calling task is cancelled nothing more is sent; the URL fails as a cancelled send does.
            std::unique_lock lock(gathering->mutex);
            if (gathering->cancelled) {
                lock.unlock();
                const auto cancelled = platform::URLError::make(platform::URLError::Code::cancelled, url);
                gathering->add(resultOf(url, context, operation,
                                        std::unexpected(NetworkError::transport(cancelled.localizedDescription()))));
                continue;
            }
        }
        URLRequest request;
        request.method = "GET";
        request.url = url;
        HTTPClient::Cancel cancel =
            httpClient_->start(std::move(request), timeout, [gathering, &url, &context, &operation](HTTPResult answer) {
                gathering->add(resultOf(url, context, operation, answer));
            });
        std::unique_lock lock(gathering->mutex);
        if (gathering->cancelled) {
            lock.unlock();
            cancel();
        } else {
            gathering->cancels.push_back(std::move(cancel));
        }
    }

    std::unique_lock lock(gathering->mutex);
    if (gathering->results.size() < urls.size()) {
        platform::BlockingScope blocking;
        gathering->completed.wait(lock, [&] { return gathering->results.size() == urls.size(); });
    }
    return std::move(gathering->results);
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
        QORRequestContext requestContext{QORErrorModule::report, operation, context.traceId, context.requestId,
                                         platform::Date::now()};
        QORError error = QORErrorMapper::map(answer.error(), QORErrorModule::report, operation, requestContext);
        std::string message = error.userDescription;
        return failure(url, context, std::move(message), std::move(error));
    }
    const std::int64_t status = answer->statusCode;
    if (status >= 200 && status <= 299) return ReportURLResult{url, context.requestId, true, "ok", std::nullopt};
    return failure(url, context, kBadStatusText,
                   QORError(QORErrorCode::invalidHTTPStatus, errorContext(context, operation, status), kBadStatusText,
                            "tracking status=" + std::to_string(status), QORErrorDomain::request, QORErrorLevel::error,
                            QORErrorStage::request));
}

}  // namespace qor
