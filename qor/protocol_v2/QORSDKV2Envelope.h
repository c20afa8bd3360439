// Internal: the signed header and app message every second-generation request starts with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qor/base/QORSDKVersion.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/platform/Bytes.h"
#include "qor/protocol_v2/QORProtoWireWriter.h"

namespace qor {

struct QORConfiguration;

// What every second-generation request starts with: the signed request header (field 1) and the app message
// (field 2). The header names the call, carries the session's access token once there is one, and is signed
// with HMAC-SHA256 over a text that binds the kind, the app, the ids, the time and the nonce.
namespace QORSDKV2Envelope {

inline constexpr std::string_view kSDKVersion = QORSDKVersion::current;
inline constexpr std::string_view kProtocolVersion = "2.0";
inline constexpr std::string_view kPlatformText = "PLATFORM_IOS";
inline constexpr std::int64_t kPlatformCode = 2;
inline constexpr std::string_view kContentType = "application/x-protobuf";

// The kind is the first line of the signing text.
inline constexpr std::string_view kKindInit = "INIT";
inline constexpr std::string_view kKindConfig = "CONFIG";
inline constexpr std::string_view kKindAds = "ADS";
inline constexpr std::string_view kKindEvents = "EVENTS";
inline constexpr std::string_view kKindDiagnostic = "DIAGNOSTIC";

inline constexpr std::string_view kInitPath = "/sdk/v2/init";
inline constexpr std::string_view kConfigPath = "/sdk/v2/config";
inline constexpr std::string_view kAdsPath = "/sdk/v2/ads";
inline constexpr std::string_view kEventsPath = "/sdk/v2/events/batch";
inline constexpr std::string_view kDiagnosticsPath = "/sdk/v2/diagnostics";

// The header's values in field order (fields 4 and 5 are the constants above).
struct HeaderFields {
    std::string requestId;                   // 1
    std::string traceId;                     // 2
    std::string messageId;                   // 3: a lower-case UUID, not signed
    std::int64_t timestampMilliseconds = 0;  // 6
    std::string nonce;                       // 7: a lower-case UUID, signed
    std::string signature;                   // 8: 64 lower-case hex digits
    bool testMode = false;                   // 9
    std::string accessToken;                 // 10: empty for the init request

    bool operator==(const HeaderFields&) const = default;
};

// Lines joined by "\n": kind, appId, appBundle, "PLATFORM_IOS", request id, trace id, timestamp, nonce, access
// token (an empty line for init); for init a further "\n" and the payload line.
std::string signingText(std::string_view kind, std::string_view appId, std::string_view appBundle,
                        std::string_view requestId, std::string_view traceId, std::int64_t timestampMilliseconds,
                        std::string_view nonce, std::string_view accessToken,
                        const std::optional<std::string>& payloadLine);

// Lower-case hex of HMAC-SHA256(key, text): 64 characters.
std::string signature(std::span<const std::uint8_t> key, std::string_view text);

// The time now, a fresh nonce and message id, and the signature with `signingKey` (for init the SHA-256 digest of
// the authentication token, else the access token's UTF-8 bytes). The key and the token are never logged.
HeaderFields makeHeaderFields(std::string_view kind, const QORConfiguration& configuration,
                              const QORRequestContext& context, std::string_view accessToken,
                              std::span<const std::uint8_t> signingKey,
                              const std::optional<std::string>& payloadLine = std::nullopt);

void writeHeader(QORProtoWireWriter& writer, const HeaderFields& fields);
void writeAppMessage(QORProtoWireWriter& writer, const QORConfiguration& configuration);

// The header message's bytes (what a request writes as its field 1).
platform::Bytes encodeHeader(std::string_view kind, const QORConfiguration& configuration,
                             const QORRequestContext& context, std::string_view accessToken,
                             std::span<const std::uint8_t> signingKey,
                             const std::optional<std::string>& payloadLine = std::nullopt);
// The app message's bytes: appId, appName, appBundle, appVersion and the platform code 2.
platform::Bytes encodeAppMessage(const QORConfiguration& configuration);

// Writes field 1 (the header) and field 2 (the app message) of a request.
void writeEnvelope(QORProtoWireWriter& writer, const HeaderFields& header, const QORConfiguration& configuration);

}  // namespace QORSDKV2Envelope

// The failure of a second-generation exchange whose answer is not what the protocol promises: code
// invalidResponseFormat, module sdk, the given operation, user text "响应结构异常", the message as debug text
// ("SDK V2 protocol failed" when it is empty).
QORError makeProtocolError(std::string operation, std::string message);

}  // namespace qor
