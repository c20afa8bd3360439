/*
 * Admits impression fields only if they pass a fixed set of checks, and maps the resulting record
 * to and from JSON. Building from fields and decoding from JSON meet in the same factory, so a
 * decoded payload is held to the same rules as one made in code. The checks also trim the optional
 * texts in place, so the record stores exactly the values that were measured.
 */
#include "qor/display/QORSKAdNetworkImpression.h"

#include <array>
#include <utility>

#include "qor/base/JsonRecord.h"
#include "qor/display/AttributionPayloadRules.h"
#include "qor/platform/text/Text.h"

namespace qor {
namespace {

namespace text = platform::text;
using Fields = QORSKAdNetworkImpression::Fields;

// An exclusive limit: the largest identifier accepted is 9223372036854775807, the maximum of a
// signed 64-bit integer.
constexpr std::uint64_t kItemIdentifierLimit = std::uint64_t{1} << 63;
constexpr std::string_view kNetworkSuffix = ".skadnetwork";

// Built once, on first use, and shared by encoding and decoding, so the two cannot drift apart.
// The keys are the stored format: renaming one makes existing payloads unreadable.
const JsonRecord<Fields>& skAdNetworkImpressionCoding() {
    static const JsonRecord<Fields> coding{
        {"sourceAppStoreItemIdentifier", &Fields::sourceAppStoreItemIdentifier},
        {"advertisedAppStoreItemIdentifier", &Fields::advertisedAppStoreItemIdentifier},
        {"adNetworkIdentifier", &Fields::adNetworkIdentifier},
        {"campaignIdentifier", &Fields::campaignIdentifier},
        {"sourceIdentifier", &Fields::sourceIdentifier},
        {"impressionIdentifier", &Fields::impressionIdentifier},
        {"timestampMilliseconds", &Fields::timestampMilliseconds},
        {"signature", &Fields::signature},
        {"version", &Fields::version},
        {"adType", &Fields::adType},
        {"adDescription", &Fields::adDescription},
        {"adPurchaserName", &Fields::adPurchaserName},
    };
    return coding;
}

// " a " becomes "a", while a text of spaces alone becomes absent, so later code never meets an
// empty string here.
void trimOrDrop(std::optional<std::string>& value) {
    if (!value) return;
    std::string trimmed = text::trimmed(*value);
    if (trimmed.empty()) {
        value.reset();
    } else {
        *value = std::move(trimmed);
    }
}

// Compares plain ranges, so the locale has no say and bytes of non-ASCII characters fail.
bool isLowerAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isAdNetworkIdentifier(std::string_view identifier) {
    if (text::lowercased(identifier) != identifier) return false;
    if (!identifier.ends_with(kNetworkSuffix)) return false;
    // The suffix has been confirmed by now, so the subtraction cannot wrap below zero. For
    // "abc1234567.skadnetwork", 22 characters less 12 leave the required ten.
    const std::string_view prefix = identifier.substr(0, identifier.size() - kNetworkSuffix.size());
    if (prefix.size() != 10) return false;
    for (char c : prefix) {
        if (!isLowerAlphanumeric(c)) return false;
    }
    return true;
}

// Takes the standard and the URL-safe alphabet together; "=" passes at any position here, and the
// decode has the last word.
bool isSignatureCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-';
}

bool isSignature(std::string_view signature) {
    if (text::trimmedView(signature) != signature) return false;
    // The length first: nothing longer is ever decoded.
    if (signature.size() < 32 || signature.size() > 2048) return false;
    for (char c : signature) {
        if (!isSignatureCharacter(c)) return false;
    }
    return attribution_rules::decodeLooseBase64(signature).has_value();
}

// Counts bytes, not characters: 33 times "é" is 66 bytes in UTF-8 and too long for a limit of 64.
// An absent text fits.
bool fitsBytes(const std::optional<std::string>& value, std::size_t limit) { return !value || value->size() <= limit; }

// Changes its argument: the texts are trimmed before their sizes are checked, so surrounding
// spaces do not count toward the limits.
bool passes(Fields& fields) {
    const std::int64_t now = attribution_rules::nowMilliseconds();
    trimOrDrop(fields.adType);
    trimOrDrop(fields.adDescription);
    trimOrDrop(fields.adPurchaserName);
    // Presence is tested, not the value: a "3.0" record with source identifier 0 is refused, while
    // a "4.0" record with 0 passes.
    if (fields.version == "4.0") {
        if (!fields.sourceIdentifier || *fields.sourceIdentifier < 0 || *fields.sourceIdentifier > 9999) return false;
    } else if (fields.sourceIdentifier) {
        return false;
    }
    if (fields.sourceAppStoreItemIdentifier >= kItemIdentifierLimit) return false;
    if (fields.advertisedAppStoreItemIdentifier == 0 ||
        fields.advertisedAppStoreItemIdentifier >= kItemIdentifierLimit) {
        return false;
    }
    if (!isAdNetworkIdentifier(fields.adNetworkIdentifier)) return false;
    if (fields.campaignIdentifier < 1 || fields.campaignIdentifier > 100) return false;
    if (!attribution_rules::isImpressionIdentifier(fields.impressionIdentifier)) return false;
    if (!attribution_rules::isInTimeWindow(fields.timestampMilliseconds, now)) return false;
    if (!isSignature(fields.signature)) return false;
    // An unknown version such as "5.0" without a source identifier gets through the first branch,
    // so it has to be stopped here.
    if (fields.version != "2.2" && fields.version != "3.0" && fields.version != "4.0") return false;
    return fitsBytes(fields.adType, 64) && fitsBytes(fields.adDescription, 512) &&
           fitsBytes(fields.adPurchaserName, 128);
}

}  // namespace

std::expected<QORSKAdNetworkImpression, QORPrivacyAttributionError> QORSKAdNetworkImpression::make(Fields fields) {
    // Must run before the move below, which then carries the trimmed texts into the record.
    if (!passes(fields)) return std::unexpected(QORPrivacyAttributionError::invalidSKAdNetworkConfiguration);
    return QORSKAdNetworkImpression(std::move(fields));
}

platform::JsonValue QORSKAdNetworkImpression::toJson() const { return skAdNetworkImpressionCoding().encode(fields_); }

std::expected<QORSKAdNetworkImpression, QORSKAdNetworkImpression::DecodeError> QORSKAdNetworkImpression::fromJson(
    const platform::JsonValue& json) {
    auto fields = skAdNetworkImpressionCoding().decode(json);
    if (!fields) return std::unexpected(DecodeError(std::move(fields.error())));
    auto made = make(std::move(*fields));
    if (!made) return std::unexpected(DecodeError(made.error()));
    // The factory's result has another error type than this method's, so the record itself is
    // moved out and wrapped anew.
    return std::move(*made);
}

std::string QORSKAdNetworkImpression::description() const {
    return "QORSKAdNetworkImpression(version: " + fields_.version + ", signature: <redacted>)";
}

}  // namespace qor
