// Internal: redacts identifiers, credentials and addresses from log text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qor {

// Redacts one text before it reaches a log line or the debug dump: identifiers, credentials, signatures, prices,
// payloads and coordinates become "***", web addresses "<redacted-url>". Stateless; safe from any thread.
class QORLogSanitizer {
public:
    // The class holds only static members, so no object of it is ever needed.
    QORLogSanitizer() = delete;

    // Every key below is matched case-insensitively.
    static constexpr std::array<std::string_view, 20> sensitiveIdentifierKeys{
        "idfa",       "idfa_md5",      "oaid", "oaid_md5",        "imei",   "imei_md5",       "imsi",
        "android_id", "androidId_md5", "mac",  "mac_md5",         "idfv",   "caid",           "caidVersion",
        "openudid",   "aaid",          "paid", "anonymousUserId", "aesKey", "auctionPriceAES"};
    // Like the identifier keys, these are matched in plain "key=value" or "key: value" text, as
    // quoted JSON keys with string values, and as query parameters. The plain form needs no word
    // boundary, so "myidfa=123" becomes "myidfa=***".
    static constexpr std::array<std::string_view, 7> credentialKeys{
        "token", "authToken", "authorization", "proxy-authorization", "signature", "secret", "sdk_signature"};
    // These count only as query parameters, directly after "?" or "&" and directly before "=". So
    // "?clickId=abc" is redacted and "clickId=abc" stays. Short keys such as "ip" or "log" would
    // otherwise also hit the ends of longer words, as in "catalog=5".
    static constexpr std::array<std::string_view, 19> sensitivePayloadKeys{"m5",
                                                                           "payload",
                                                                           "adLog",
                                                                           "log",
                                                                           "callback",
                                                                           "opr",
                                                                           "billingContextId",
                                                                           "reserveId",
                                                                           "clickId",
                                                                           "downloadUrl",
                                                                           "targetUrl",
                                                                           "ip",
                                                                           "ipv6",
                                                                           "mediaPrice",
                                                                           "upperPrice",
                                                                           "bidEpmMicros",
                                                                           "chargePriceMicros",
                                                                           "priceMicros",
                                                                           "priceSnapshotId"};
    // Matched as query parameters too. The four coordinate names are also covered by number rules
    // for plain text and JSON, outside this list.
    static constexpr std::array<std::string_view, 8> userAndLocationKeys{"user", "uid",       "lat",   "latitude",
                                                                         "lon",  "longitude", "price", "aes"};

    // Returns a redacted copy. Text in which nothing is redacted comes back byte for byte, even
    // when it is ill-formed UTF-8; once something is redacted, ill-formed bytes come out as
    // U+FFFD.
    static std::string sanitize(std::string_view text);
};

}  // namespace qor
