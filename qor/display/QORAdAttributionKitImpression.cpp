/*
 * Decides whether a string may be wrapped as an ad impression token, and converts the wrapper to
 * and from JSON. The shape check runs from cheap to costly: trimming and length, the split at
 * dots, base64url decoding, the signature's size, JSON parsing, and last the claims. Both make and
 * fromJson pass through that check, so a value built by either held an acceptable token at that
 * moment. The check reads the clock, so the same string can pass now and be refused later, once
 * its timestamp has left the window.
 */
#include "qor/display/QORAdAttributionKitImpression.h"

#include <array>
#include <optional>
#include <utility>

#include "qor/base/JsonRecord.h"
#include "qor/display/AttributionPayloadRules.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Text.h"

namespace qor {
namespace {

namespace text = platform::text;

constexpr std::size_t kMinTokenBytes = 64;
constexpr std::size_t kMaxTokenBytes = 16'384;
// Limits the decoded bytes of the header and of the payload, not their base64 text, which is about
// a third longer.
constexpr std::size_t kMaxPartBytes = 8192;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kMaxKeyIdentifierBytes = 128;

struct Token {
    std::string compactJWS;
};

// Built on the first call and shared by encoding and decoding, so both sides use the same key
// name.
const JsonRecord<Token>& tokenCoding() {
    static const JsonRecord<Token> coding{{"compactJWS", &Token::compactJWS}};
    return coding;
}

bool isBase64URLCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The alphabet is checked before decoding, so '=', '+', '/' and whitespace are refused here
// whatever the decoder itself would accept. An empty piece, as in "a..c", is refused too.
std::optional<platform::Bytes> decodedPiece(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    for (char c : piece) {
        if (!isBase64URLCharacter(c)) return std::nullopt;
    }
    return platform::base64UrlDecode(piece);
}

// The size is tested before parsing, which bounds the work an oversized part can cause. Valid JSON
// that is not an object, such as [1], gives nothing. The object is moved out because the pointer
// refers into the local parse result, which ends with this call.
std::optional<platform::JsonObject> jsonObject(const platform::Bytes& bytes) {
    if (bytes.size() > kMaxPartBytes) return std::nullopt;
    auto parsed = platform::JsonValue::parse(bytes);
    if (!parsed) return std::nullopt;
    platform::JsonObject* object = parsed->ifObject();
    if (object == nullptr) return std::nullopt;
    return std::move(*object);
}

bool isKeyIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Accepts a lowercase name that ends in one of two suffixes and has something before it. The
// length limit covers the whole identifier, suffix included. The prefix may hold dots itself, so
// "a.b.skadnetwork" passes with the prefix "a.b", while ".skadnetwork" alone fails.
bool isKeyIdentifier(std::string_view identifier) {
    if (text::lowercased(identifier) != identifier) return false;
    if (identifier.size() > kMaxKeyIdentifierBytes) return false;
    std::string_view prefix;
    if (identifier.ends_with(".adattributionkit")) {
        prefix = identifier.substr(0, identifier.size() - std::string_view(".adattributionkit").size());
    } else if (identifier.ends_with(".skadnetwork")) {
        prefix = identifier.substr(0, identifier.size() - std::string_view(".skadnetwork").size());
    } else {
        return false;
    }
    if (prefix.empty()) return false;
    for (char c : prefix) {
        if (!isKeyIdentifierCharacter(c)) return false;
    }
    return true;
}

// Null stands for both a missing key and a value that is not text; callers treat the two alike.
// The pointer refers into the object and must not outlive it.
const std::string* textClaim(const platform::JsonObject& object, std::string_view key) {
    const platform::JsonValue* value = object.find(key);
    return value != nullptr ? value->ifString() : nullptr;
}

// A number (never a boolean) that is a whole signed 64-bit value; 12.0 counts, 12.5 and "12" do not.
std::optional<std::int64_t> integerClaim(const platform::JsonObject& object, std::string_view key) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    return value->asInt64();
}

bool hasValidClaims(const platform::JsonObject& header, const platform::JsonObject& payload, std::int64_t now) {
    if (header.empty()) return false;
    const std::string* alg = textClaim(header, "alg");
    if (alg == nullptr || *alg != "ES256") return false;
    const std::string* kid = textClaim(header, "kid");
    if (kid == nullptr || !isKeyIdentifier(*kid)) return false;

    const std::string* type = textClaim(payload, "impression-type");
    if (type == nullptr || *type != "app-impression") return false;
    // The network must equal the header's key id byte for byte. The key id is already known to be
    // lowercase, so a network that differs only in case fails.
    const std::string* network = textClaim(payload, "ad-network-identifier");
    if (network == nullptr || *network != *kid) return false;
    const std::string* impression = textClaim(payload, "impression-identifier");
    if (impression == nullptr || !attribution_rules::isImpressionIdentifier(*impression)) return false;
    // Zero is allowed for the source and the publisher, but the advertised item must be at least
    // 1. For the source, 9999 passes and 10000 does not.
    const auto source = integerClaim(payload, "source-identifier");
    if (!source || *source < 0 || *source > 9999) return false;
    const auto advertised = integerClaim(payload, "advertised-item-identifier");
    if (!advertised || *advertised < 1) return false;
    const auto publisher = integerClaim(payload, "publisher-item-identifier");
    if (!publisher || *publisher < 0) return false;
    const auto timestamp = integerClaim(payload, "timestamp");
    if (!timestamp || !attribution_rules::isInTimeWindow(*timestamp, now)) return false;
    // The one optional claim: it may be absent, and when present either boolean is accepted, but
    // the text "true" is not.
    if (const platform::JsonValue* reengagement = payload.find("eligible-for-re-engagement")) {
        if (!reengagement->isBool()) return false;
    }
    return true;
}

}  // namespace

bool QORAdAttributionKitImpression::hasCompactJWSShape(std::string_view token) {
    // Read once and handed down, so the whole check is judged against one instant.
    const std::int64_t now = attribution_rules::nowMilliseconds();
    if (text::trimmedView(token) != token) return false;
    // The size first: nothing longer is ever split or decoded.
    if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes) return false;

    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = token.find('.', start);
        // Tested before the write below, so a fourth piece ends the check instead of running past
        // the array. For "a.b.c.d" the fourth round finds count at 3 and returns.
        if (count == pieces.size()) return false;
        pieces[count++] = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        // After a trailing dot, start equals the token's length; substr then yields an empty
        // piece, which decodedPiece refuses.
        start = dot + 1;
    }
    if (count != pieces.size()) return false;

    std::array<platform::Bytes, 3> decoded;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto bytes = decodedPiece(pieces[i]);
        if (!bytes) return false;
        decoded[i] = std::move(*bytes);
    }
    // Compared after decoding: 64 bytes are 86 base64url characters without padding. Doing it here
    // spares the JSON parsing for a signature of the wrong size.
    if (decoded[2].size() != kSignatureBytes) return false;
    const auto header = jsonObject(decoded[0]);
    if (!header) return false;
    const auto payload = jsonObject(decoded[1]);
    if (!payload) return false;
    return hasValidClaims(*header, *payload, now);
}

std::expected<QORAdAttributionKitImpression, QORPrivacyAttributionError> QORAdAttributionKitImpression::make(
    std::string compactJWS) {
    // The check only views the string, so it has to finish before the string is moved into the
    // result.
    if (!hasCompactJWSShape(compactJWS)) return std::unexpected(QORPrivacyAttributionError::invalidSignedPayload);
    return QORAdAttributionKitImpression(std::move(compactJWS));
}

platform::JsonValue QORAdAttributionKitImpression::toJson() const { return tokenCoding().encode(Token{compactJWS_}); }

std::expected<QORAdAttributionKitImpression, QORAdAttributionKitImpression::DecodeError>
QORAdAttributionKitImpression::fromJson(const platform::JsonValue& json) {
    auto token = tokenCoding().decode(json);
    if (!token) return std::unexpected(DecodeError(std::move(token.error())));
    // Goes through make rather than the constructor, so stored JSON is checked again on the
    // current clock. A malformed record yields a JsonDecodingError, a well-formed record with a
    // refused token yields invalidSignedPayload.
    auto made = make(std::move(token->compactJWS));
    if (!made) return std::unexpected(DecodeError(made.error()));
    return std::move(*made);
}

}  // namespace qor
