/*
 * Sends one diagnostic request over the runtime's current session and turns the answer into a
 * result or an error. The call runs straight through: session, request context, encoded body, URL,
 * post, HTTP status, decoding and last the service's own error code, returning at the first step
 * that fails. Caller text passes through one trimming and cutting function on its way into the
 * body. The encoding and decoding steps keep no state, so they can be used without a client or a
 * network.
 */
#include "qor/protocol_v2/QORSDKV2DiagnosticClient.h"

#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/network/RequestBuilder.h"
#include "qor/platform/text/Text.h"
#include "qor/protocol_v2/QORSDKV2Envelope.h"
#include "qor/protocol_v2/QORSDKV2Runtime.h"
#include "qor/protocol_v2/QORSDKV2Transport.h"

namespace qor {

namespace {

// The character limits apply after trimming and count user-perceived characters, so a field may
// take more bytes than its limit.
constexpr std::size_t kMaxTraceIdCharacters = 128;
constexpr std::size_t kMaxSummaryCharacters = 1024;
constexpr std::size_t kMaxErrorCodes = 20;
constexpr std::size_t kMaxErrorCodeCharacters = 64;

}  // namespace

std::string QORSDKV2DiagnosticClient::limitedText(std::string_view text, std::size_t maxCharacters) {
    const std::string_view trimmed = platform::text::trimmedView(text);
    // The whole trimmed text is compared, so " NuLl " is dropped while "nullable" stays. Trimming
    // comes before the cut, so leading blanks do not use up the limit.
    if (trimmed.empty() || platform::text::equalsIgnoringCase(trimmed, "null")) return {};
    return std::string(platform::text::graphemePrefix(trimmed, maxCharacters));
}

QORError QORSDKV2DiagnosticClient::makeDiagnosticsError(std::string message) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "sdkV2Diagnostics";
    // The emptiness test is evaluated before the chosen branch moves the message, so the text is
    // still there when it is tested.
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"),
                    message.empty() ? std::string("SDK V2 diagnostic failed") : std::move(message),
                    QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

platform::Bytes QORSDKV2DiagnosticClient::encodeDiagnosticsRequest(
    const QORConfiguration& configuration, const QORSDKV2Session& session, const QORRequestContext& context,
    std::string_view targetTraceId, std::string_view summary, const std::vector<std::string>& recentErrorCodes) {
    const std::string& token = session.accessToken;
    // The access token is passed as text and again as bytes. The span only views the session's
    // string, so the session must outlive this call.
    const auto header = QORSDKV2Envelope::makeHeaderFields(
        QORSDKV2Envelope::kKindDiagnostic, configuration, context, token,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
    QORProtoWireWriter writer(512);
    QORSDKV2Envelope::writeEnvelope(writer, header, configuration);
    writer.appendStringField(3, limitedText(targetTraceId, kMaxTraceIdCharacters));
    writer.appendStringField(4, limitedText(summary, kMaxSummaryCharacters));
    // The cap counts list entries before blank ones are dropped, and later entries do not fill the
    // gaps: 25 codes with 3 blank among the first 20 send 17.
    const std::size_t count = std::min(recentErrorCodes.size(), kMaxErrorCodes);
    for (std::size_t i = 0; i < count; ++i) {
        writer.appendStringField(5, limitedText(recentErrorCodes[i], kMaxErrorCodeCharacters));
    }
    return writer.take();
}

// Fields that are absent keep their defaults and unknown ones are skipped by wire type, so an
// answer with extra fields still decodes. The first error returned by the callback ends the
// decoding.
QORProtoWireResult<QORSDKV2DiagnosticClient::Response> QORSDKV2DiagnosticClient::decodeDiagnosticsResponse(
    std::span<const std::uint8_t> bytes) {
    Response response;
    auto status =
        decodeProtoFields(bytes, [&](QORProtoWireReader& r, QORProtoWireReader::Tag tag) -> QORProtoWireStatus {
            switch (tag.fieldNumber) {
                case 1:
                    return r.readMessage([&](std::span<const std::uint8_t> inner) -> QORProtoWireStatus {
                        // Decoded into a value of its own and then moved in, so a repeated field 1
                        // replaces the earlier meta as a whole instead of merging with it.
                        auto meta = QORSDKV2ResponseMeta::decode(inner);
                        if (!meta) return std::unexpected(meta.error());
                        response.meta = std::move(*meta);
                        return {};
                    });
                case 2: return r.readString(response.result.configVersion);
                case 3: return r.readFlag(response.result.appValid);
                case 4: return r.readFlag(response.result.tokenValid);
                case 5: return r.appendString(response.result.checks);
                default: return r.skipField(tag.wireType);
            }
        });
    if (!status) return std::unexpected(status.error());
    return response;
}

std::expected<QORSDKV2DiagnosticResult, QORSDKV2Error> QORSDKV2DiagnosticClient::requestDiagnostics(
    const QORConfiguration& configuration, std::string_view targetTraceId, std::string_view summary,
    const std::vector<std::string>& recentErrorCodes) const {
    const auto session = QORSDKV2Runtime::shared().currentSession();
    if (!session) return std::unexpected(makeDiagnosticsError("SDK V2 session is not ready"));

    QORRequestContext context = QORRequestContext::make(QORErrorModule::sdk, "sdkV2Diagnostics");
    // A usable target also becomes the request's own trace id, so the header and field 3 carry the
    // same text; a blank or "null" one leaves the generated id. This has to happen before
    // encoding, which builds the header from the context.
    if (std::string target = limitedText(targetTraceId, kMaxTraceIdCharacters); !target.empty()) {
        context.traceId = std::move(target);
    }
    const platform::Bytes body =
        encodeDiagnosticsRequest(configuration, *session, context, targetTraceId, summary, recentErrorCodes);

    auto url = RequestBuilder::makeURL(configuration.sdkV2BaseURL, QORSDKV2Envelope::kDiagnosticsPath);
    if (!url) return std::unexpected(url.error());
    auto response = QORSDKV2Transport::post(*httpClient_, *url, body, configuration.requestTimeout);
    if (!response) return std::unexpected(response.error());
    // An empty body has to fail here: decoding it would meet no field at all and leave the whole
    // response at its defaults.
    if (response->statusCode < 200 || response->statusCode > 299 || response->data.empty()) {
        return std::unexpected(makeDiagnosticsError("diagnostic HTTP " + std::to_string(response->statusCode)));
    }
    auto decoded = decodeDiagnosticsResponse(response->data);
    if (!decoded) return std::unexpected(decoded.error());
    // Checked only after the whole body has decoded, so a malformed field gives a wire error even
    // when the meta carries an error code.
    if (decoded->meta.errorCode != 0) return std::unexpected(makeDiagnosticsError(decoded->meta.message));
    return std::move(decoded->result);
}

}  // namespace qor
