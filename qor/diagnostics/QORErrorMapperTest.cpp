/*
 * Pins down how each kind of failure becomes a QORError: the chosen code, the texts, the defaults
 * and the context. Table-driven cases cover the NetworkError and URLError mappings, and separate
 * tests cover the exceptions to them, such as a bad status replacing the caller's and a QORError
 * passing through. The expected texts are written out literally, so a change of wording in the
 * mapper or the code table fails here. The tests share no state and can run in any order.
 */
#include "qor/diagnostics/QORErrorMapper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>
#include <vector>

namespace qor {
namespace {

using platform::Date;

// One input and what it must map to. Domain, level, stage and context are checked by the loop,
// since they follow from the code or are equal for all rows.
struct NetworkRow {
    NetworkError error;
    QORErrorCode code;
    // The exact debug text, including any prefix the mapper adds.
    std::string debug;
    std::string userText;
};

TEST(QORErrorMapperTest, NetworkErrorTable) {
    // A bad status has no row here because it overrides the caller's status, which would break the
    // loop's check for 200; the next test covers it.
    const std::vector<NetworkRow> rows = {
        {NetworkError::invalidURL("::bad"), QORErrorCode::invalidBaseURL, "invalidURL: ::bad", "请求地址无效"},
        {NetworkError::requestBuild("no body"), QORErrorCode::requestBuildFailed, "no body", "请求构建失败"},
        {NetworkError::transport("reset"), QORErrorCode::networkUnavailable, "reset", "网络不可用"},
        {NetworkError::businessError(40001, "M"), QORErrorCode::invalidResponseFormat, "business code=40001, msg=M",
         "响应结构异常"},
        {NetworkError::gzipCompress("z1"), QORErrorCode::gzipCompressionFailed, "z1", "GZIP 压缩失败"},
        {NetworkError::gzipDecompress("z2"), QORErrorCode::gzipDecompressionFailed, "z2", "GZIP 解压失败"},
        {NetworkError::jsonEncode("j1"), QORErrorCode::jsonEncodingFailed, "j1", "JSON 编码失败"},
        {NetworkError::jsonDecode("j2"), QORErrorCode::jsonDecodingFailed, "j2", "JSON 解码失败"},
        {NetworkError::requestTimeout(), QORErrorCode::requestTimeout, "request timeout", "请求超时"},
        {NetworkError::invalidResponse(), QORErrorCode::invalidResponseFormat, "invalid http response", "响应结构异常"},
        {NetworkError::invalidResponse("limit 16777216 bytes"), QORErrorCode::invalidResponseFormat,
         "invalid http response: limit 16777216 bytes", "响应结构异常"},
    };
    for (const auto& row : rows) {
        // Names the failing row in the output, since all rows run the same assertions.
        SCOPED_TRACE(row.error.description());
        const auto mapped = QORErrorMapper::map(row.error, QORErrorModule::network, "send", std::nullopt, 200);
        EXPECT_EQ(mapped.code, row.code);
        EXPECT_EQ(mapped.debugDescription, row.debug);
        EXPECT_EQ(mapped.userDescription, row.userText);
        // Compares with the table's own default, so it shows that the default was applied but not
        // that it is right. The check after the loop names one domain outright.
        EXPECT_EQ(mapped.errorDomain, QORError::defaultDomain(row.code));
        // Holds for each row because none of these codes is a warning; a row for a warning code
        // would need its own expected level.
        EXPECT_EQ(mapped.errorLevel, QORErrorLevel::error);
        EXPECT_EQ(mapped.errorStage, QORErrorStage::request);
        EXPECT_EQ(mapped.context.statusCode, 200);  // as passed
        EXPECT_EQ(mapped.context.module, QORErrorModule::network);
        EXPECT_EQ(mapped.context.operation, "send");
        // The underlying text is the full description, not the debug text: for the first row the
        // debug text is "invalidURL: ::bad" whatever form the description takes.
        EXPECT_EQ(mapped.context.underlyingErrorDescription, row.error.description());
    }
    // The one row outside the request domain, checked against a literal value.
    EXPECT_EQ(QORErrorMapper::map(NetworkError::invalidURL("x"), QORErrorModule::sdk, "init").errorDomain,
              QORErrorDomain::sdk);
}

TEST(QORErrorMapperTest, BadStatusCarriesItsOwnStatusCode) {
    // No status is passed, so the 404 in the context can only come from the error itself.
    const auto notFound = QORErrorMapper::map(NetworkError::badStatusCode(404, "B"), QORErrorModule::network, "send");
    EXPECT_EQ(notFound.code, QORErrorCode::invalidHTTPStatus);
    EXPECT_EQ(notFound.context.statusCode, 404);
    EXPECT_EQ(notFound.debugDescription, "status=404, body=B");
    EXPECT_EQ(notFound.userDescription, "服务响应状态异常");
    // Retryable even for a 404, because isRetryable looks at the code and not at the status.
    EXPECT_TRUE(notFound.isRetryable());
    EXPECT_EQ(notFound.context.underlyingErrorDescription, "badStatusCode(status: 404, body: \"B\")");

    // The caller passes 200 and the error holds 503. The error's own must win, or the context
    // would contradict the debug text.
    const auto unavailable =
        QORErrorMapper::map(NetworkError::badStatusCode(503, ""), QORErrorModule::network, "send", std::nullopt, 200);
    EXPECT_EQ(unavailable.context.statusCode, 503);
    // An empty body still leaves its label, so the text keeps the same shape.
    EXPECT_EQ(unavailable.debugDescription, "status=503, body=");

    // A negative number is printed as it is, without a range check.
    EXPECT_EQ(QORErrorMapper::map(NetworkError::badStatusCode(-1, "x"), QORErrorModule::network, "s").debugDescription,
              "status=-1, body=x");
}

TEST(QORErrorMapperTest, ALargeBadStatusBodyIsCutInEveryText) {
    // Well past the 1024 characters that the excerpt keeps.
    const std::string page(20'000, 'p');
    const auto mapped = QORErrorMapper::map(NetworkError::badStatusCode(502, page), QORErrorModule::network, "send");
    // The number in the note is the size of the whole body, not of the part cut off. The escape is
    // the single ellipsis character.
    const std::string excerpt = std::string(1024, 'p') + "\u2026 (truncated, 20000 bytes)";
    EXPECT_EQ(mapped.debugDescription, "status=502, body=" + excerpt);
    // The body reaches the error by two routes, the debug text and the underlying description, so
    // both must be cut or the full page would still end up in the context.
    EXPECT_EQ(mapped.context.underlyingErrorDescription, "badStatusCode(status: 502, body: \"" + excerpt + "\")");
    EXPECT_EQ(mapped.context.statusCode, 502);
}

TEST(QORErrorMapperTest, AQORErrorPassesUnchanged) {
    // Built with a missing user text, which the constructor fills from the noFill row, and an
    // explicit debug text, so both kinds of field are compared.
    const QORError original(
        QORErrorCode::noFill,
        QORErrorContext{
            .module = QORErrorModule::ad, .operation = "loadAd", .statusCode = 204, .requestId = "r", .traceId = "t"},
        std::nullopt, "nothing to show");
    // Each id, the module and the operation differ from those in the original, so any value
    // leaking from the arguments would break the equality below.
    const auto context = QORRequestContext{.module = QORErrorModule::sdk,
                                           .operation = "other",
                                           .traceId = "trace2",
                                           .requestId = "req2",
                                           .startTime = Date{}};
    // The defaulted comparison covers all fields, context included, so the original 204 must
    // survive the 500 passed here.
    EXPECT_EQ(QORErrorMapper::map(original, QORErrorModule::network, "send", context, 500), original);
    // Also when it arrives inside a variant of possible kinds.
    std::variant<NetworkError, QORError> wrapped = original;
    // Visiting the variant must pick the overload for the held QORError, not one that wraps it in
    // a new error.
    EXPECT_EQ(QORErrorMapper::map(wrapped, QORErrorModule::network, "send", context, 500), original);
}

TEST(QORErrorMapperTest, TaskCancellationIsRequestCancelled) {
    // Called with neither request nor status, which relies on the default arguments.
    const auto cancelled = QORErrorMapper::map(platform::CancellationError{}, QORErrorModule::ad, "loadAd");
    EXPECT_EQ(cancelled.code, QORErrorCode::requestCancelled);
    EXPECT_EQ(cancelled.userDescription, "请求已取消");
    EXPECT_EQ(cancelled.debugDescription, "CancellationError()");
    EXPECT_EQ(cancelled.context.underlyingErrorDescription, "CancellationError()");
    EXPECT_TRUE(cancelled.isRetryable());
}

TEST(QORErrorMapperTest, URLErrorsByCode) {
    using C = platform::URLError::Code;
    // The timeout and cancel rows have their own cases in the mapper, the next five take its
    // default, and the last two share the case for unusable answers.
    const std::vector<std::pair<C, QORErrorCode>> rows = {
        {C::timedOut, QORErrorCode::requestTimeout},
        {C::cancelled, QORErrorCode::requestCancelled},
        {C::cannotFindHost, QORErrorCode::networkUnavailable},
        {C::cannotConnectToHost, QORErrorCode::networkUnavailable},
        {C::networkConnectionLost, QORErrorCode::networkUnavailable},
        {C::secureConnectionFailed, QORErrorCode::networkUnavailable},
        {C::unknown, QORErrorCode::networkUnavailable},
        // The server answered, unusably: no other network would mend that.
        {C::dataLengthExceedsMaximum, QORErrorCode::invalidResponseFormat},
        {C::badServerResponse, QORErrorCode::invalidResponseFormat},
    };
    for (const auto& [urlCode, code] : rows) {
        const auto error = platform::URLError::make(urlCode, "https://example.com/x", "detail");
        SCOPED_TRACE(error.localizedDescription());
        const auto mapped = QORErrorMapper::map(error, QORErrorModule::network, "send", std::nullopt, 504);
        EXPECT_EQ(mapped.code, code);
        EXPECT_EQ(mapped.debugDescription, error.localizedDescription());
        // The caller's status is kept here, unlike for a bad status, because a URLError brings
        // none that the mapper reads.
        EXPECT_EQ(mapped.context.statusCode, 504);
        EXPECT_EQ(mapped.errorStage, QORErrorStage::request);
    }
    // A timeout from the transport and one from the service both read as a timeout.
    std::variant<NetworkError, platform::URLError> transport = platform::URLError::make(C::timedOut);
    // The timeout sits in a variant whose first alternative is NetworkError, so this also shows
    // that the held kind decides and not the order of the types.
    EXPECT_EQ(QORErrorMapper::map(transport, QORErrorModule::network, "send").code, QORErrorCode::requestTimeout);
    // The same variant now holds the other kind. The fixed text "request timeout" comes only from
    // the NetworkError overload, which proves that the dispatch followed the change.
    transport = NetworkError::requestTimeout();
    EXPECT_EQ(QORErrorMapper::map(transport, QORErrorModule::network, "send").debugDescription, "request timeout");
}

TEST(QORErrorMapperTest, AnythingElseIsUnknownAndFatal) {
    const auto fromText = QORErrorMapper::mapUnknown("host error", QORErrorModule::sdk, "init");
    // Binds to the std::exception overload, which passes what() on to mapUnknown, so both results
    // must agree in every field checked below.
    const auto fromException = QORErrorMapper::map(std::runtime_error("host error"), QORErrorModule::sdk, "init");
    for (const auto& mapped : {fromText, fromException}) {
        EXPECT_EQ(mapped.code, QORErrorCode::unknown);
        // An error without a rule is the one case here that comes out as fatal, with domain and
        // stage unknown as well.
        EXPECT_EQ(mapped.errorLevel, QORErrorLevel::fatal);
        EXPECT_EQ(mapped.errorDomain, QORErrorDomain::unknown);
        EXPECT_EQ(mapped.errorStage, QORErrorStage::unknown);
        EXPECT_EQ(mapped.userDescription, "未知错误");
        EXPECT_EQ(mapped.debugDescription, "host error");
        EXPECT_EQ(mapped.context.underlyingErrorDescription, "host error");
    }
}

TEST(QORErrorMapperTest, IdsComeFromTheRequestContextOnly) {
    // With no request given the ids must be absent, not present as empty strings; toJSON then
    // leaves them out.
    const auto without = QORErrorMapper::map(NetworkError::transport("x"), QORErrorModule::network, "send");
    EXPECT_FALSE(without.context.requestId.has_value());
    EXPECT_FALSE(without.context.traceId.has_value());

    // Its module and operation deliberately differ from the arguments of the call below, so the
    // last two checks can tell which source was used.
    const QORRequestContext context{.module = QORErrorModule::strategy,
                                    .operation = "fetchStrategy",
                                    .traceId = "trace1",
                                    .requestId = "req1",
                                    .startTime = Date{}};
    const auto with = QORErrorMapper::map(NetworkError::transport("x"), QORErrorModule::network, "send", context);
    EXPECT_EQ(with.context.requestId, "req1");
    EXPECT_EQ(with.context.traceId, "trace1");
    // The arguments win: the result names where the failure was mapped, while the ids tie it to
    // the request.
    EXPECT_EQ(with.context.module, QORErrorModule::network);
    EXPECT_EQ(with.context.operation, "send");
}

}  // namespace
}  // namespace qor
