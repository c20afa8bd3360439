/*
 * Fetches a strategy over HTTP and turns the answer, good or bad, into one Result. The blocking
 * and the callback entry points take the same path: a Fetch is made with a new request context,
 * fetchRequest builds the URL and body, the HTTP client sends them, and fetchAnswer checks and
 * decodes what comes back. The Fetch goes along the whole way, so log lines and errors carry the
 * same context. Failures on that path are logged in Fetch::fail, so an error that fetchRequest has
 * returned is handed on as it is.
 */
#include "qor/strategy/DefaultStrategyService.h"

#include <map>
#include <string>
#include <utility>

#include "qor/base/JsonCoder.h"
#include "qor/base/QORConfiguration.h"
#include "qor/base/ServerBodyExcerpt.h"
#include "qor/diagnostics/QORErrorMapper.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/network/HTTPClient.h"
#include "qor/network/RequestBuilder.h"
#include "qor/network/ResponsePayload.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

constexpr const char* kOperation = "loadStrategy";
constexpr const char* kStrategyPath = "/strategy/v1";

using Failure = std::variant<QORError, NetworkError>;

// One fetch's context with the helpers that stamp it on log lines and errors. The methods are
// const, so the callback path can share one const instance with its completion.
struct Fetch {
    QORRequestContext context;

    void log(QORLogLevel level, std::string message) const {
        // Needed although some callers ask logs() first: fail and the response body line call
        // straight in.
        if (!logs(level)) return;
        QORLogger::shared().log(level, std::move(message), QORErrorModule::strategy, std::string(kOperation), context);
    }

    // Whether a line of the level would be written: a line that would not is not built.
    static bool logs(QORLogLevel level) { return QORLogger::shared().wouldLog(level); }

    // Builds the error without logging it; the result still has to go through fail. Only a refused
    // HTTP status passes statusCode, so a 204 with no body gives an error without one.
    QORError error(QORErrorCode code, std::string userText, std::string debugText,
                   std::optional<std::int64_t> statusCode = std::nullopt) const {
        QORErrorContext errorContext;
        errorContext.module = QORErrorModule::strategy;
        errorContext.operation = kOperation;
        errorContext.statusCode = statusCode;
        errorContext.requestId = context.requestId;
        errorContext.traceId = context.traceId;
        return QORError(code, std::move(errorContext), std::move(userText), std::move(debugText),
                        QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
    }

    // The one way out of a failed fetch: mapped, logged once, returned.
    QORError fail(const Failure& failure) const {
        // Either alternative may come in, an error built above or one from the network side. The
        // tests expect the code, debug text and status set by error() to come out of the mapping
        // unchanged.
        QORError mapped = QORErrorMapper::map(failure, QORErrorModule::strategy, kOperation, context);
        log(QORLogLevel::error, mapped.debugDescription);
        return mapped;
    }
};

// The text a business code that is present but no integer is reported with.
std::string codeText(const platform::JsonValue& code) {
    // A text code is returned bare, without JSON quotes: "abc" gives abc, while the flag false
    // goes through write() and gives false.
    if (const std::string* text = code.ifString()) return *text;
    return code.write().value_or("?");
}

// The request of a fetch, made under the fetch's context.
std::expected<URLRequest, QORError> fetchRequest(const Fetch& fetch, const StrategyRequest& request,
                                                 const QORConfiguration& config) {
    const bool post = config.strategyMethod == QORStrategyHTTPMethod::post;
    const std::vector<platform::URLQueryItem> items = request.toQueryItems();

    // A named empty vector lets both branches of the conditional below be lvalues of one type, so
    // the items are not copied.
    static const std::vector<platform::URLQueryItem> kNoQuery;
    // Done before anything is sent: an unusable host ends the fetch here for either method.
    auto url = RequestBuilder::makeURL(config.environment.apiHost, kStrategyPath, post ? kNoQuery : items);
    if (!url) return std::unexpected(fetch.fail(url.error()));

    std::optional<platform::Bytes> body;
    if (post) {
        platform::JsonObject pairs;
        // An item without a value becomes an empty string, so its name still appears in the
        // object.
        for (const platform::URLQueryItem& item : items) pairs.set(item.name, item.value.value_or(""));
        auto encoded = JsonCoder::write(platform::JsonValue(std::move(pairs)));
        if (!encoded) return std::unexpected(fetch.fail(encoded.error()));
        body = std::move(*encoded);
    }
    // The URL is passed without a move because the log line below still reads it. A GET leaves
    // body unset but carries the same Content-Type.
    URLRequest urlRequest =
        RequestBuilder::makeRequest(*url, post ? HTTPMethod::post : HTTPMethod::get, std::move(body),
                                    {{"Content-Type", "application/json;charset=utf-8"}});
    if (fetch.logs(QORLogLevel::info)) fetch.log(QORLogLevel::info, "request url=" + url->absoluteString());
    return urlRequest;
}

// What an answer says, for the fetch it answers. `verbose`: the configuration's verbose network log.
Result<StrategyResponse> fetchAnswer(const Fetch& fetch, HTTPResult sent, bool verbose) {
    if (!sent) return std::unexpected(fetch.fail(sent.error()));
    const HTTPResponse& response = *sent;
    if (fetch.logs(QORLogLevel::info)) {
        fetch.log(QORLogLevel::info, "http status=" + std::to_string(response.statusCode) +
                                         " duration=" + platform::text::formatC("%.3f", response.duration) + "s");
    }

    // Checked before the empty body, so a 500 with no body is reported as a status error with 500,
    // not as missing data.
    if (response.statusCode < 200 || response.statusCode > 299) {
        return std::unexpected(
            fetch.fail(fetch.error(QORErrorCode::invalidHTTPStatus, "服务响应状态异常",
                                   ServerBodyExcerpt::ofStatusError(response.data), response.statusCode)));
    }
    if (response.data.empty()) {
        return std::unexpected(
            fetch.fail(fetch.error(QORErrorCode::emptyResponseData, "响应数据为空", "响应数据为空")));
    }
    // Runs before parsing, so a body the decoder then refuses can still show up in the log. The
    // line needs this switch and the debug level together.
    if (verbose) {
        if (auto text = AdResponseHandling::jsonStringForLog(response.data)) {
            fetch.log(QORLogLevel::debug, "response.body.json=" + *text);
        }
    }

    auto parsed = JsonCoder::read(response.data);
    if (!parsed) return std::unexpected(fetch.fail(parsed.error()));
    // Held in a shared pointer so that the raw document is still here for the code lookup below
    // after fromJson has been given it.
    const auto json = std::make_shared<const platform::JsonValue>(std::move(*parsed));
    auto decoded = StrategyResponse::fromJson(json);
    // Wrapped as a JSON decoding error, so a top-level array ends with the same error code as text
    // that is no JSON.
    if (!decoded) return std::unexpected(fetch.fail(NetworkError::jsonDecode(decoded.error().description())));

    // A code that is there but reads as no integer is no success either.
    std::optional<std::string> businessCode;
    // The decoded integer decides when there is one: "42" as text reads as 42 and fails, "0" reads
    // as 0 and passes. Without one, the raw document tells an absent or null code, which passes,
    // from an unreadable one such as "abc", which fails.
    if (decoded->code) {
        if (*decoded->code != 0) businessCode = std::to_string(*decoded->code);
    } else if (const platform::JsonValue* code = json->find("code"); code != nullptr && !code->isNull()) {
        businessCode = codeText(*code);
    }
    if (businessCode) {
        return std::unexpected(
            fetch.fail(fetch.error(QORErrorCode::invalidResponseFormat, "响应结构异常",
                                   "business code=" + *businessCode + ", msg=" + decoded->msg.value_or(""))));
    }

    if (fetch.logs(QORLogLevel::info)) {
        // An absent mapping and an empty one both log as 0.
        const std::size_t mappingCount = decoded->mapping ? decoded->mapping->size() : 0;
        fetch.log(QORLogLevel::info, "response mapping=" + std::to_string(mappingCount) +
                                         " elapsed=" + platform::text::formatC("%.3f", fetch.context.elapsed()) + "s");
    }
    return std::move(*decoded);
}

}  // namespace

DefaultStrategyService::DefaultStrategyService(ConfigProvider configProvider, std::shared_ptr<HTTPClient> httpClient)
    : configProvider_(std::move(configProvider)), httpClient_(std::move(httpClient)) {}

Result<StrategyResponse> DefaultStrategyService::loadStrategy(const StrategyRequest& request) {
    // The provider is asked once per call, and the local snapshot keeps that configuration alive
    // until the blocking fetch has returned.
    const QORConfigurationSnapshot snapshot = configProvider_();
    return loadStrategyWithConfiguration(request, *snapshot);
}

Result<StrategyResponse> DefaultStrategyService::loadStrategyWithConfiguration(const StrategyRequest& request,
                                                                               const QORConfiguration& config) {
    // Made before the request is built, so a failure to build it already has its ids and the
    // logged elapsed time covers the building too.
    const Fetch fetch{QORRequestContext::make(QORErrorModule::strategy, kOperation)};
    auto urlRequest = fetchRequest(fetch, request, config);
    if (!urlRequest) return std::unexpected(std::move(urlRequest.error()));
    return fetchAnswer(fetch, httpClient_->send(std::move(*urlRequest), config.requestTimeout),
                       config.enableVerboseNetworkLog);
}

void DefaultStrategyService::startLoadStrategyWithConfiguration(
    const StrategyRequest& request, const QORConfiguration& config,
    const std::shared_ptr<platform::TaskContext>& context, std::function<void(Result<StrategyResponse>)> completion) {
    // Shared because the completion below may run after this call has returned.
    auto fetch = std::make_shared<const Fetch>(Fetch{QORRequestContext::make(QORErrorModule::strategy, kOperation)});
    auto urlRequest = fetchRequest(*fetch, request, config);
    if (!urlRequest) {
        // A request that cannot be built is answered on the calling thread, before this method
        // returns.
        completion(std::unexpected(std::move(urlRequest.error())));
        return;
    }
    // The completion captures no reference to config, request or this service: the one setting it
    // needs, the verbose switch, is copied, so the caller's objects may be gone when the answer
    // arrives.
    httpClient_->startWithin(
        context, std::move(*urlRequest), config.requestTimeout,
        [fetch, verbose = config.enableVerboseNetworkLog, completion = std::move(completion)](HTTPResult sent) {
            completion(fetchAnswer(*fetch, std::move(sent), verbose));
        },
        true);
}

}  // namespace qor
