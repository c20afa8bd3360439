/*
 * Turns one HTTP answer into a decoded ad response, or into the failure that stopped it. handle()
 * runs its checks in a fixed order, and the first that fails decides the error: status, empty
 * body, decoding for the route, display style, then a missing seat list once no fill has been
 * ruled out. On the JSON route the body may be inflated into a buffer that the thread reuses from
 * load to load. Logs, traces and request errors draw on the one request context given in the
 * input.
 */
#include "qor/response/AdResponseHandling.h"

#include "qor/base/ServerBodyExcerpt.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/network/AdLoadTrace.h"
#include "qor/network/GzipCodec.h"
#include "qor/network/SDKV2AdRoute.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/response/DisplayStyleImages.h"

namespace qor::AdResponseHandling {

namespace {

constexpr const char* kOperation = "loadAd";

// The fallback is built once, on first use, and is never destroyed, so the returned reference
// stays valid even while static objects are torn down at exit.
const QORRequestContext& contextOf(const Input& input) {
    static const QORRequestContext* const none = new QORRequestContext();
    return input.context != nullptr ? *input.context : *none;
}

// The message is already built when the level is tested here, so callers guard the costly ones
// themselves, by the verbose flag or by asking wouldLog first.
void log(const Input& input, QORLogLevel level, std::string message) {
    if (!QORLogger::shared().wouldLog(level)) return;
    QORLogger::shared().log(level, std::move(message), QORErrorModule::ad, std::string(kOperation), contextOf(input));
}

QORError requestError(const Input& input, QORErrorCode code, std::string operation, std::optional<std::int64_t> status,
                      std::string userText, std::string debugText) {
    QORErrorContext context;
    context.module = QORErrorModule::ad;
    context.operation = std::move(operation);
    context.statusCode = status;
    context.requestId = contextOf(input).requestId;
    context.traceId = contextOf(input).traceId;
    return QORError(code, std::move(context), std::move(userText), std::move(debugText), QORErrorDomain::request,
                    QORErrorLevel::error, QORErrorStage::request);
}

// An absent list and an empty one both count as 0, so a log line with seatbid=0 does not tell them
// apart.
std::size_t seatCount(const AdResponse& response) { return response.seatbid ? response.seatbid->size() : 0; }

// The JSON route's body: inflated into `inflated` when labelled gzip (tolerating a body that already is JSON),
// else the answer's own bytes, read where they are.
std::expected<const platform::Bytes*, AdLoadFailure> jsonBody(const HTTPResponse& response, const Input& input,
                                                              platform::Bytes& inflated) {
    // The returned pointer refers to the response's own bytes or to the caller's buffer, so both
    // must outlive its use.
    if (!isGzipContentEncoding(response.headers)) return &response.data;
    auto decompressed = GzipCodec::decompressInto(response.data, inflated);
    if (decompressed) {
        if (input.verbose) {
            log(input, QORLogLevel::debug,
                "response gzip=" + std::to_string(response.data.size()) + " raw=" + std::to_string(inflated.size()));
        }
        return &inflated;
    }
    // An HTTP client may inflate a body itself and leave the header in place, so failed inflation
    // is not yet final. The inflation error is returned only when the original bytes do not read
    // as JSON either.
    if (payloadLooksLikeJSON(response.data)) {
        log(input, QORLogLevel::warning, "response header=gzip but payload already decoded json");
        return &response.data;
    }
    return std::unexpected(AdLoadFailure(decompressed.error()));
}

// The inflated answer is read and dropped within one handling: each thread keeps one buffer for it, so that a
// load does not allocate its answer's size anew. A buffer grown by an unusually large answer is let go.
class InflateBuffer {
public:
    // Takes the spare storage out of the thread's slot, so a second InflateBuffer alive on the
    // same thread would not share these bytes.
    InflateBuffer() : bytes(std::move(spare())) {}
    ~InflateBuffer() {
        // Capacity decides, not the size used: 65536 bytes may be kept, while a larger allocation
        // is freed with this object.
        if (bytes.capacity() > kMostKeptBytes) return;
        bytes.clear();
        // clear() keeps the allocation, which is what makes it worth handing back. When two
        // buffers of one thread end, the larger allocation stays in the slot.
        if (bytes.capacity() > spare().capacity()) spare() = std::move(bytes);
    }
    InflateBuffer(const InflateBuffer&) = delete;
    InflateBuffer& operator=(const InflateBuffer&) = delete;

    platform::Bytes bytes;

private:
    static constexpr std::size_t kMostKeptBytes = 64 * 1024;

    static platform::Bytes& spare() {
        thread_local platform::Bytes buffer;
        return buffer;
    }
};

std::string bodyTextForError(const platform::Bytes& json) {
    std::string text;
    if (auto rendered = jsonStringForLog(json)) {
        text = std::move(*rendered);
    } else {
        text = "<binary>";
    }
    // The cut counts graphemes, not bytes, so a character of several bytes is not split, and the
    // text may be longer than 800 bytes.
    text = std::string(platform::text::graphemePrefix(text, 800));
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

// input.request must be set, since it is read without a null check; context may be null.
std::expected<AdResponse, AdLoadFailure> handle(const HTTPResponse& response, const Input& input) {
    const AdLoadRequest& request = *input.request;

    // The status is tested before the body, so a 404 without a body is reported as a status error.
    if (response.statusCode < 200 || response.statusCode > 299) {
        return std::unexpected(requestError(input, QORErrorCode::invalidHTTPStatus, kOperation, response.statusCode,
                                            "服务响应状态异常", ServerBodyExcerpt::ofStatusError(response.data)));
    }
    if (response.data.empty()) {
        return std::unexpected(requestError(input, QORErrorCode::emptyResponseData, kOperation, std::nullopt,
                                            "响应数据为空", "响应数据为空"));
    }

    AdResponse decoded;
    // Lives at function scope because json may point into it until the missing-seat error near the
    // end has quoted the body.
    InflateBuffer inflated;
    const platform::Bytes* json = &response.data;
    if (input.route == Route::sdkV2) {
        if (input.sdkV2 == nullptr) {
            return std::unexpected(requestError(input, QORErrorCode::invalidResponseFormat, kOperation, std::nullopt,
                                                "响应结构异常", "SDK V2 codec unavailable"));
        }
        auto fromWire = input.sdkV2->decodeAdsResponse(response.data, request.mediaSiteId);
        if (!fromWire) return std::unexpected(AdLoadFailure(fromWire.error()));
        decoded = std::move(*fromWire);
    } else {
        auto body = jsonBody(response, input, inflated.bytes);
        if (!body) return std::unexpected(body.error());
        json = *body;
        if (input.verbose) {
            // Logged before decoding, so a body that then fails to decode can still be seen in the
            // log.
            if (auto text = jsonStringForLog(*json)) log(input, QORLogLevel::debug, "response.body.json=" + *text);
        }
        auto fromJson = AdResponse::decode(*json);
        if (!fromJson) return std::unexpected(AdLoadFailure(fromJson.error()));
        decoded = std::move(*fromJson);
    }

    decoded.resolvedDisplayStyle = request.displayStyle;

    // Runs before the no-fill check, so an unsuitable bid fails the answer even when it carries a
    // no-fill code. One such bid is enough, while seats without a bid list are skipped.
    if (request.displayStyle != QORSDKDisplayStyle::defaultStyle && decoded.seatbid) {
        for (const auto& seat : *decoded.seatbid) {
            if (!seat.bid) continue;
            for (const auto& bid : *seat.bid) {
                if (!selectImageURLs(request.displayStyle, bid)) {
                    return std::unexpected(requestError(input, QORErrorCode::invalidResponseFormat,
                                                        "displayStyleMaterial", std::nullopt, "响应结构异常",
                                                        "Display style requires distinct static images in one ad"));
                }
            }
        }
    }

    // Must come before the missing-seat check: {"nbr":0} has no seat list, yet it is a valid
    // no-fill result and not a malformed answer.
    if (decoded.isNoFill()) {
        traceAdLoad(contextOf(input), input.adType, request.mediaSiteId, QORAdTraceStage::requestEnd,
                    "service.loadAd no_fill");
        log(input, QORLogLevel::warning,
            "result=no_fill nbr=" + (decoded.nbr ? std::to_string(*decoded.nbr) : std::string()) +
                " seatbid=" + std::to_string(seatCount(decoded)));
        return decoded;
    }

    // An answer such as {"id":"x"} ends here, having neither a no-fill code nor seats.
    if (!decoded.seatbid) {
        std::string debug = "seatbid is nil";
        if (input.verbose) debug += " body=" + bodyTextForError(*json);
        return std::unexpected(requestError(input, QORErrorCode::invalidResponseFormat, kOperation, std::nullopt,
                                            "响应结构异常", std::move(debug)));
    }

    if (input.responseSummaryLog && QORLogger::shared().wouldLog(QORLogLevel::info)) {
        log(input, QORLogLevel::info,
            "response id=" + decoded.id.value_or("") + " seatbid=" + std::to_string(seatCount(decoded)) +
                " elapsed=" + platform::text::formatC("%.2f", contextOf(input).elapsed()) + "s");
    }
    traceAdLoad(contextOf(input), input.adType, request.mediaSiteId, QORAdTraceStage::requestEnd,
                "service.loadAd success");
    return decoded;
}

}  // namespace qor::AdResponseHandling
