/*
 * Builds the two messages that open a request, the signed header and the app message. Header
 * building takes the ids from the request context, adds the time and two fresh UUIDs, and signs
 * the joined text; the finished fields are then encoded alone or written into an envelope beside
 * the app message. Signing has to come before writing, because the signature is itself a header
 * field. No state is kept between calls, so two calls with equal input still differ in nonce and
 * message id.
 */
#include "qor/protocol_v2/QORSDKV2Envelope.h"

#include "qor/base/QORConfiguration.h"
#include "qor/platform/crypto/Hmac.h"
#include "qor/platform/text/Hex.h"
#include "qor/platform/text/Uuid.h"
#include "qor/protocol_v2/QORSDKV2Clock.h"

namespace qor {

namespace QORSDKV2Envelope {

std::string signingText(std::string_view kind, std::string_view appId, std::string_view appBundle,
                        std::string_view requestId, std::string_view traceId, std::int64_t timestampMilliseconds,
                        std::string_view nonce, std::string_view accessToken,
                        const std::optional<std::string>& payloadLine) {
    std::string text;
    text.reserve(160 + accessToken.size() + (payloadLine ? payloadLine->size() : 0));
    text.append(kind).append("\n");
    text.append(appId).append("\n");
    text.append(appBundle).append("\n");
    text.append(kPlatformText).append("\n");
    text.append(requestId).append("\n");
    text.append(traceId).append("\n");
    text.append(std::to_string(timestampMilliseconds)).append("\n");
    text.append(nonce).append("\n");
    text.append(accessToken);
    // An absent payload line adds nothing, not even a line break. With an empty token and the
    // payload "P" the text ends in the nonce, a blank line and P.
    if (payloadLine) text.append("\n").append(*payloadLine);
    return text;
}

std::string signature(std::span<const std::uint8_t> key, std::string_view text) {
    const platform::Bytes mac = platform::Hmac::sha256(
        key, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return platform::hexLower(mac);
}

HeaderFields makeHeaderFields(std::string_view kind, const QORConfiguration& configuration,
                              const QORRequestContext& context, std::string_view accessToken,
                              std::span<const std::uint8_t> signingKey, const std::optional<std::string>& payloadLine) {
    HeaderFields fields;
    fields.requestId = context.requestId;
    fields.traceId = context.traceId;
    // The clock is read once into the field, so the time that is signed is also the time that is
    // sent. A second read could give a later millisecond and the signature would no longer match.
    fields.timestampMilliseconds = QORSDKV2Clock::nowMilliseconds();
    fields.nonce = platform::Uuid::random().lowerString();
    fields.signature = signature(
        signingKey, signingText(kind, configuration.appId, configuration.appBundle, fields.requestId, fields.traceId,
                                fields.timestampMilliseconds, fields.nonce, accessToken, payloadLine));
    // The message id and the test mode flag are not part of the signing text, so they can be
    // filled in after the signature.
    fields.messageId = platform::Uuid::random().lowerString();
    fields.testMode = configuration.sdkV2TestMode;
    fields.accessToken = std::string(accessToken);
    return fields;
}

// The field numbers are the wire contract and must not be renumbered. Empty strings and false are
// left off the wire, so an init header has no field 10 and a header outside test mode has no field
// 9.
void writeHeader(QORProtoWireWriter& writer, const HeaderFields& fields) {
    writer.appendStringField(1, fields.requestId);
    writer.appendStringField(2, fields.traceId);
    writer.appendStringField(3, fields.messageId);
    writer.appendStringField(4, kSDKVersion);
    writer.appendStringField(5, kProtocolVersion);
    writer.appendInt64Field(6, fields.timestampMilliseconds);
    writer.appendStringField(7, fields.nonce);
    writer.appendStringField(8, fields.signature);
    writer.appendBoolField(9, fields.testMode);
    writer.appendStringField(10, fields.accessToken);
}

void writeAppMessage(QORProtoWireWriter& writer, const QORConfiguration& configuration) {
    writer.appendStringField(1, configuration.appId);
    writer.appendStringField(2, configuration.appName);
    writer.appendStringField(3, configuration.appBundle);
    writer.appendStringField(4, configuration.appVersion);
    // The code is not zero, so this field is written even for an empty configuration: tag 0x28 (5
    // << 3, varint), then 0x02.
    writer.appendInt64Field(5, kPlatformCode);
}

platform::Bytes encodeHeader(std::string_view kind, const QORConfiguration& configuration,
                             const QORRequestContext& context, std::string_view accessToken,
                             std::span<const std::uint8_t> signingKey, const std::optional<std::string>& payloadLine) {
    QORProtoWireWriter writer(256);
    writeHeader(writer, makeHeaderFields(kind, configuration, context, accessToken, signingKey, payloadLine));
    return writer.take();
}

platform::Bytes encodeAppMessage(const QORConfiguration& configuration) {
    QORProtoWireWriter writer(64);
    writeAppMessage(writer, configuration);
    return writer.take();
}

// The configuration should be the one the header was signed with: the signing text holds its appId
// and appBundle, and the app message sends the same two values.
void writeEnvelope(QORProtoWireWriter& writer, const HeaderFields& header, const QORConfiguration& configuration) {
    writer.appendMessageField(1, [&](QORProtoWireWriter& inner) { writeHeader(inner, header); });
    writer.appendMessageField(2, [&](QORProtoWireWriter& inner) { writeAppMessage(inner, configuration); });
}

}  // namespace QORSDKV2Envelope

// Only module and operation are set in the context; the status code and request id stay unset.
QORError makeProtocolError(std::string operation, std::string message) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = std::move(operation);
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"),
                    message.empty() ? std::string("SDK V2 protocol failed") : std::move(message),
                    QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request);
}

}  // namespace qor
