/*
 * Turns the outcome of a tracking dispatch into log lines. The skip, summary and failure functions
 * each build a message and hand it to one shared writer, which adds the metadata and passes it to
 * the shared logger. Failures are first reduced to a text key and counted, so many failed URLs of
 * the same kind end in one line.
 */
#include "qor/reporting/QORTrackingLogger.h"

#include <map>
#include <string>

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/url/URLComponents.h"

namespace qor::QORTrackingLogger {

namespace {

// The event goes in as its raw name, and the ad type is converted from the context's text.
QORLogMetadata metadata(QORTrackingEvent event, const QORTrackingContext& context) {
    QORLogMetadata out;
    out.traceId = context.traceId;
    out.requestId = context.requestId;
    out.adType = fromString<QORAdType>(context.adType);
    out.placementId = context.placementId;
    out.event = std::string(toString(event));
    return out;
}

// Keeps the module and the operation "track" the same for every line here.
void write(QORLogLevel level, std::string message, QORTrackingEvent event, const QORTrackingContext& context,
           const QORRequestContext& requestContext) {
    QORLogger::shared().log(level, std::move(message), QORErrorModule::report, "track", requestContext,
                            metadata(event, context));
}

}  // namespace

// The returned view points at a string literal, so it stays valid after the error is gone.
std::string_view failureReason(const std::optional<QORError>& error) {
    if (!error) return "unknown";
    switch (error->code) {
        case QORErrorCode::requestTimeout: return "timeout";
        case QORErrorCode::networkUnavailable: {
            // Lower-casing lets the lower-case phrases below match whatever the original capitals.
            // Both descriptions are searched, as the phrase may stand in either; a missing
            // underlying one counts as empty.
            const std::string text = platform::text::lowercased(error->debugDescription + " " +
                                                                error->context.underlyingErrorDescription.value_or(""));
            const bool secureConnectionRequired =
                text.find("app transport security") != std::string::npos ||
                text.find("requires the use of a secure connection") != std::string::npos;
            return secureConnectionRequired ? "ats_policy" : "transport";
        }
        case QORErrorCode::invalidHTTPStatus: return "http_status";
        case QORErrorCode::invalidTrackingURL: return "invalid_url";
        default: return "other";
    }
}

// Path and query stay out of the key, so two timeouts on different paths of one host share a key.
// A result without an error ends in "code=unknown reason=unknown status=-".
std::string failureKey(const ReportURLResult& result) {
    std::string scheme = "invalid";
    std::string host = "invalid";
    if (const auto components = platform::URLComponents::parse(result.url)) {
        // An absent or empty part keeps "invalid", and scheme and host are judged separately, so
        // one may be real while the other is not.
        if (const auto value = components->scheme(); value && !value->empty())
            scheme = platform::text::lowercased(*value);
        if (const auto value = components->host(); value && !value->empty()) host = platform::text::lowercased(*value);
    }
    const std::string code = result.error ? std::string(toString(result.error->code)) : "unknown";
    const std::string status =
        result.error && result.error->context.statusCode ? std::to_string(*result.error->context.statusCode) : "-";
    return "endpoint=" + scheme + "://" + host + " code=" + code +
           " reason=" + std::string(failureReason(result.error)) + " status=" + status;
}

void logSkip(std::string_view reason, QORTrackingEvent event, const QORTrackingContext& context,
             const QORRequestContext& requestContext) {
    write(QORLogLevel::info, "track skip reason=" + std::string(reason) + " event=" + std::string(toString(event)),
          event, context, requestContext);
}

// The counts are written as passed in; nothing here checks that success and failed add up to
// dispatched.
void logSummary(QORTrackingEvent event, const QORTrackingContext& context, std::int64_t urlCount,
                std::int64_t dispatchedCount, std::int64_t successCount, std::int64_t failedCount,
                const QORRequestContext& requestContext) {
    write(QORLogLevel::info,
          "track summary event=" + std::string(toString(event)) + " urlCount=" + std::to_string(urlCount) +
              " dispatched=" + std::to_string(dispatchedCount) + " success=" + std::to_string(successCount) +
              " failed=" + std::to_string(failedCount),
          event, context, requestContext);
}

void logFailures(const std::vector<ReportURLResult>& results, QORTrackingEvent event, const QORTrackingContext& context,
                 const QORRequestContext& requestContext) {
    // Tests info although the lines are warnings, which ties this detail to the same switch as the
    // summary and saves parsing the URLs when it is off.
    if (!QORLogger::shared().canLog(QORLogLevel::info)) return;
    // A sorted map gives the lines a stable order. Three failures, two of them with equal keys,
    // give two lines, with count=2 and count=1.
    std::map<std::string, std::int64_t> counts;
    for (const ReportURLResult& result : results) {
        if (!result.success) ++counts[failureKey(result)];
    }
    for (const auto& [key, count] : counts) {
        write(QORLogLevel::warning,
              "track failure event=" + std::string(toString(event)) + " " + key + " count=" + std::to_string(count),
              event, context, requestContext);
    }
}

}  // namespace qor::QORTrackingLogger
