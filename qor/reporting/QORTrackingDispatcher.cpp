#include "qor/reporting/QORTrackingDispatcher.h"

#include <utility>

#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/platform/runtime/Task.h"
#include "qor/platform/url/URL.h"
#include "qor/util/LinkSafety.h"

namespace qor {

namespace {

constexpr const char* kInvalidURLText = "追踪 URL 无效";
constexpr const char* kBadStatusText = "服务响应状态异常";

QORErrorContext errorContext(const QORTrackingContext& context, const std::string& operation,
                             std::optional<std::int64_t> statusCode) {
    return QORErrorContext{QORErrorModule::report, operation, statusCode, context.requestId, context.traceId,
                           std::nullopt};
}

ReportURLResult failure(const std::string& url, const QORTrackingContext& context, std::string message,
                        QORError error) {
    return ReportURLResult{url, context.requestId, false, std::move(message), std::move(error)};
}

}  // namespace

QORTrackingDispatcher::QORTrackingDispatcher(std::shared_ptr<HTTPClient> httpClient)
    : httpClient_(std::move(httpClient)) {}

std::vector<ReportURLResult> QORTrackingDispatcher::dispatch(const std::vector<std::string>& urls,
                                                             const QORTrackingContext& context, double timeout,
                                                             const std::string& operation) const {
    std::vector<ReportURLResult> results;
    if (urls.empty()) return results;
    results.reserve(urls.size());
    platform::TaskGroup<ReportURLResult> group;
    for (const std::string& url : urls) {
        group.addTask([this, &url, &context, timeout, &operation] { return send(url, context, timeout, operation); });
    }
    while (auto result = group.next()) results.push_back(std::move(*result));
    return results;
}

ReportURLResult QORTrackingDispatcher::send(const std::string& url, const QORTrackingContext& context,
                                            double timeout, const std::string& operation) const {
    const auto parsed = platform::URL::parse(url);
    if (!parsed || !isOpenableWebLink(*parsed)) {
        return failure(url, context, kInvalidURLText,
                       QORError(QORErrorCode::invalidTrackingURL, errorContext(context, operation, std::nullopt),
                                kInvalidURLText, "invalid tracking url=" + url, QORErrorDomain::click,
                                QORErrorLevel::error, QORErrorStage::click));
    }

    URLRequest request;
    request.method = "GET";
    request.url = url;
    const HTTPResult answer = httpClient_->send(request, timeout);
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
                            "tracking status=" + std::to_string(status), QORErrorDomain::request,
                            QORErrorLevel::error, QORErrorStage::request));
}

}  // namespace qor
