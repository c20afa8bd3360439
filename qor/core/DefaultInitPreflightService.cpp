#include "qor/core/DefaultInitPreflightService.h"

#include <string_view>
#include <utility>

#include "qor/base/JsonRecord.h"
#include "qor/base/ServerBodyExcerpt.h"
#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/network/RequestBuilder.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/url/PercentEncoding.h"
#include "qor/platform/url/URLComponents.h"

namespace qor {

namespace {

constexpr const char* kOperation = "initPreflight";
constexpr std::string_view kRedacted = "***";

QORError preflightError(QORErrorCode code, std::string userDescription, std::string debugDescription,
                        std::optional<std::int64_t> statusCode, const QORRequestContext* requestContext) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = kOperation;
    context.statusCode = statusCode;
    if (requestContext != nullptr) {
        context.requestId = requestContext->requestId;
        context.traceId = requestContext->traceId;
    }
    return QORError(code, std::move(context), std::move(userDescription), std::move(debugDescription),
                    QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The request URL. A "+" in a value would reach many servers as a blank, so it goes out escaped and every value
// arrives as given.
std::expected<platform::URL, NetworkError> preflightURL(const QORConfiguration& configuration,
                                                        const InitPreflightRequest& request) {
    auto url =
        RequestBuilder::makeURL(configuration.environment.apiHost, configuration.initPath, request.toQueryItems());
    if (!url) return url;
    platform::URLComponents components(*url);
    auto query = components.percentEncodedQuery();
    if (!query || query->find('+') == std::string::npos) return url;
    replaceAll(*query, "+", "%2B");
    if (!components.setPercentEncodedQuery(*query)) return url;
    if (auto escaped = components.url()) return *escaped;
    return url;
}

// Takes the token out of a text that came from outside: a transport failure may quote the URL, and a business
// message may echo what was sent. The service's own texts hold no token and stay exact, even when a short token
// happens to occur in them.
void redactToken(std::string& text, const std::string& token, const std::string& sentURL,
                 const std::string& loggedURL) {
    replaceAll(text, sentURL, loggedURL);
    if (token.empty()) return;
    replaceAll(text, token, kRedacted);
    replaceAll(text, platform::percentEncode(token, platform::URLCharacterSet::queryItem), kRedacted);
}

// An integer, a decimal integer text, or a number with its fraction dropped. A number beyond the integer range
// is clamped to it: read as "no code" it would pass for success.
JsonTolerant<std::int64_t> businessCode(const platform::JsonValue& value) {
    if (value.isInteger()) return *value.asInt64();
    if (const auto number = value.rawDouble()) return platform::text::saturatingInt64(*number);
    if (const std::string* text = value.ifString()) {
        if (auto parsed = platform::text::parseInt64(*text)) return *parsed;
    }
    return std::unexpected(JsonMiss::none);
}

// The reply's texts are texts or numbers; the packages may also stand in the nested "data" object.
const JsonRecord<InitPreflightResponse>& replyCoding() {
    using R = InitPreflightResponse;
    constexpr auto text = json_tolerant::decodeLenientString;
    static const JsonRecord<R> coding{
        {"code", &R::code, businessCode},
        {"msg", &R::msg, text},
        {"scanPackages", &R::scanPackages, text, JsonKeys{"scanPackages", "scan_packages"}},
    };
    return coding;
}

// A business code that fails the preflight: any number other than exactly 0 (a fraction such as 0.5 included), a
// text that reads as a non-zero integer, or any other value but null, which cannot say success. The code as the
// error text shows it: an unreadable one as the body wrote it, cut to an excerpt.
std::optional<std::string> failingCode(const platform::JsonValue* value, const InitPreflightResponse& response) {
    if (value == nullptr || value->isNull()) return std::nullopt;
    if (!response.code) {
        if (const std::string* text = value->ifString()) return ServerBodyExcerpt::of(*text);
        const auto written = value->write();
        return written ? ServerBodyExcerpt::of(*written) : std::string("?");
    }
    if (*response.code != 0) return std::to_string(*response.code);
    const auto number = value->rawDouble();
    if (number && *number != 0.0) return platform::text::doubleDescription(*number);
    return std::nullopt;
}

struct DecodedReply {
    InitPreflightResponse response;
    std::optional<std::string> failingCode;
};

Result<DecodedReply> decodeReply(const platform::Bytes& body) {
    const auto json = platform::JsonValue::parse(body);
    if (!json || !json->isObject()) {
        return std::unexpected(preflightError(QORErrorCode::jsonDecodingFailed, "JSON 解码失败",
                                              "init response is not json object", std::nullopt, nullptr));
    }
    DecodedReply reply;
    InitPreflightResponse& response = reply.response;
    (void)replyCoding().decodeInto(response, *json->ifObject());
    if (!response.scanPackages) {
        const platform::JsonValue* data = json->find("data");
        if (data != nullptr && data->isObject()) {
            response.scanPackages = jsonReadTolerant<std::string>(*data->ifObject(), {"scanPackages", "scan_packages"},
                                                                  json_tolerant::decodeLenientString);
        }
    }
    reply.failingCode = failingCode(json->find("code"), response);
    return reply;
}

}  // namespace

Result<InitPreflightResponse> DefaultInitPreflightService::decode(const platform::Bytes& body) {
    auto reply = decodeReply(body);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return std::move(reply->response);
}

Result<InitPreflightResponse> DefaultInitPreflightService::initialize(const InitPreflightRequest& request) {
    const QORConfigurationSnapshot snapshot = configProvider_();
    const QORConfiguration& configuration = *snapshot;
    const QORRequestContext context = QORRequestContext::make(QORErrorModule::sdk, kOperation);

    InitPreflightRequest shown = request;
    shown.token = std::string(kRedacted);
    const auto url = preflightURL(configuration, request);
    const std::string sentURL = url ? url->absoluteString() : std::string();
    const auto shownURL = preflightURL(configuration, shown);
    const std::string loggedURL = shownURL ? shownURL->absoluteString() : std::string();

    auto fail = [](QORError error) -> Result<InitPreflightResponse> { return std::unexpected(std::move(error)); };
    // A failure from below is cleaned before it is mapped, so its text reaches every field of the error clean.
    auto failFrom = [&](NetworkError error) -> Result<InitPreflightResponse> {
        redactToken(error.text, request.token, sentURL, loggedURL);
        return fail(QORErrorMapper::map(error, QORErrorModule::sdk, kOperation, context));
    };

    if (!url) return failFrom(url.error());

    const URLRequest httpRequest = RequestBuilder::makeRequest(*url, HTTPMethod::get, std::nullopt,
                                                               {{"Content-Type", "application/json;charset=utf-8"}});

    QORLogger::shared().log(QORLogLevel::info, "request url=" + loggedURL, QORErrorModule::sdk, kOperation, context);

    const HTTPResult sent = httpClient_->send(httpRequest, configuration.requestTimeout);
    if (!sent) return failFrom(sent.error());

    const std::int64_t status = sent->statusCode;
    if (status < 200 || status > 299) {
        return fail(preflightError(QORErrorCode::invalidHTTPStatus, "服务响应状态异常",
                                   "init http status=" + std::to_string(status), status, &context));
    }
    if (sent->data.empty()) {
        return fail(
            preflightError(QORErrorCode::emptyResponseData, "响应数据为空", "init empty body", std::nullopt, &context));
    }
    auto reply = decodeReply(sent->data);
    if (!reply) return fail(std::move(reply.error()));
    if (!reply->failingCode) return std::move(reply->response);
    std::string message = reply->response.msg.value_or("");
    redactToken(message, request.token, sentURL, loggedURL);
    return fail(preflightError(QORErrorCode::invalidResponseFormat, "响应结构异常",
                               "init business code=" + *reply->failingCode + ", msg=" + message, std::nullopt,
                               &context));
}

}  // namespace qor
