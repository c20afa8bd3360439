/*
 * Translates each kind of failure into a QORError in the same three steps: pick a code and a debug
 * text, gather the context, then let build fill in the code's defaults. The overloads differ only
 * in the first step, except the one for QORError, which returns its input as it is. The source
 * error's own text is kept in the context as the underlying description, even where the debug text
 * is worded differently. Nothing is stored between calls.
 */
#include "qor/diagnostics/QORErrorMapper.h"

#include <utility>

#include "qor/base/ServerBodyExcerpt.h"

namespace qor::QORErrorMapper {
namespace {

QORErrorContext makeContext(QORErrorModule module, std::string operation,
                            const std::optional<QORRequestContext>& requestContext,
                            std::optional<std::int64_t> statusCode, std::string underlying) {
    QORErrorContext context{.module = module,
                            .operation = std::move(operation),
                            .statusCode = statusCode,
                            .requestId = std::nullopt,
                            .traceId = std::nullopt,
                            .underlyingErrorDescription = std::move(underlying)};
    // Only the two ids are taken from the request. Its module and operation are ignored in favour
    // of the caller's, and without a request both ids stay absent.
    if (requestContext) {
        context.requestId = requestContext->requestId;
        context.traceId = requestContext->traceId;
    }
    return context;
}

// The row's code and debug text; user text, domain, level and stage are set explicitly from the code's defaults.
QORError build(QORErrorCode code, QORErrorContext context, std::string debugDescription) {
    // The debug text is passed as a present value, so an empty one stays empty instead of falling
    // back to the user text, and description then prints no cause.
    return QORError(code, std::move(context), QORError::defaultUserDescription(code), std::move(debugDescription),
                    QORError::defaultDomain(code), QORError::defaultLevel(code), QORError::defaultStage(code));
}

}  // namespace

// The other arguments are unnamed because they are dropped: an error mapped again by an outer
// layer keeps the module, operation, ids and status of the place that first raised it.
QORError map(const QORError& error, QORErrorModule, std::string, const std::optional<QORRequestContext>&,
             std::optional<std::int64_t>) {
    return error;
}

QORError map(const platform::CancellationError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext, std::optional<std::int64_t> statusCode) {
    // Copied into both the context and the debug text, so neither use may move from it.
    auto text = error.description();
    return build(QORErrorCode::requestCancelled,
                 makeContext(module, std::move(operation), requestContext, statusCode, text), text);
}

QORError map(const platform::URLError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext, std::optional<std::int64_t> statusCode) {
    using Code = platform::URLError::Code;
    // Starting value for codes that the switch leaves to its default, such as a failed host
    // lookup.
    QORErrorCode code = QORErrorCode::networkUnavailable;
    switch (error.code) {
        case Code::timedOut: code = QORErrorCode::requestTimeout; break;
        case Code::cancelled: code = QORErrorCode::requestCancelled; break;
        // The server answered with something unusable: retrying on another network would not help.
        case Code::dataLengthExceedsMaximum:
        case Code::badServerResponse: code = QORErrorCode::invalidResponseFormat; break;
        default: break;
    }
    auto description = error.localizedDescription();
    // Built in its own statement because it copies description, which the next line moves away.
    // Inside the call to build the order of the two arguments would be unspecified, and the
    // context could receive an emptied string.
    auto context = makeContext(module, std::move(operation), requestContext, statusCode, description);
    return build(code, std::move(context), std::move(description));
}

QORError map(const NetworkError& error, QORErrorModule module, std::string operation,
             const std::optional<QORRequestContext>& requestContext, std::optional<std::int64_t> statusCode) {
    using Kind = NetworkError::Kind;
    // The switch has no default, so a kind without a case would come out as unknown with an empty
    // debug text.
    QORErrorCode code = QORErrorCode::unknown;
    std::string debug;
    switch (error.kind) {
        case Kind::invalidURL:
            code = QORErrorCode::invalidBaseURL;
            debug = "invalidURL: " + error.text;
            break;
        case Kind::requestBuild:
            code = QORErrorCode::requestBuildFailed;
            debug = error.text;
            break;
        case Kind::transport:
            code = QORErrorCode::networkUnavailable;
            debug = error.text;
            break;
        case Kind::badStatusCode:
            code = QORErrorCode::invalidHTTPStatus;
            // A status of 404 with body "B" gives "status=404, body=B". The body goes through the
            // excerpt because a server may answer with a whole page: 20000 bytes are cut to the
            // first 1024 plus a note of the full size.
            debug = "status=" + std::to_string(error.number) + ", body=" + ServerBodyExcerpt::of(error.text);
            statusCode = error.number;  // the error's own status wins over the caller's
            break;
        case Kind::businessError:
            // The server's business code goes only into the debug text; the context's statusCode
            // stays the HTTP status the caller passed.
            code = QORErrorCode::invalidResponseFormat;
            debug = "business code=" + std::to_string(error.number) + ", msg=" + error.text;
            break;
        case Kind::gzipCompress:
            code = QORErrorCode::gzipCompressionFailed;
            debug = error.text;
            break;
        case Kind::gzipDecompress:
            code = QORErrorCode::gzipDecompressionFailed;
            debug = error.text;
            break;
        case Kind::jsonEncode:
            code = QORErrorCode::jsonEncodingFailed;
            debug = error.text;
            break;
        case Kind::jsonDecode:
            code = QORErrorCode::jsonDecodingFailed;
            debug = error.text;
            break;
        case Kind::requestTimeout:
            code = QORErrorCode::requestTimeout;
            debug = "request timeout";
            break;
        case Kind::invalidResponse:
            code = QORErrorCode::invalidResponseFormat;
            // The colon and detail appear only when there is a detail, so an empty text leaves no
            // dangling separator.
            debug = error.text.empty() ? "invalid http response" : "invalid http response: " + error.text;
            break;
    }
    // Must follow the switch, which may have replaced statusCode. The underlying text is the
    // error's full description, so for a 404 it reads badStatusCode(status: 404, body: "B") beside
    // the shorter debug text.
    return build(code, makeContext(module, std::move(operation), requestContext, statusCode, error.description()),
                 std::move(debug));
}

QORError mapUnknown(std::string description, QORErrorModule module, std::string operation,
                    const std::optional<QORRequestContext>& requestContext, std::optional<std::int64_t> statusCode) {
    // Copies description before the next line moves it, as in the URLError overload.
    auto context = makeContext(module, std::move(operation), requestContext, statusCode, description);
    return build(QORErrorCode::unknown, std::move(context), std::move(description));
}

}  // namespace qor::QORErrorMapper
