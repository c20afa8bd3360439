// Internal: a signed SKAdNetwork view-through impression.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "qor/base/JsonCoding.h"
#include "qor/display/QORPrivacyAttributionError.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// A signed SKAdNetwork view-through impression the host hands to privacy attribution. Only a record that passed
// every check exists: the factory and the decoder refuse anything else with invalidSKAdNetworkConfiguration
// (which check failed is not said). The three optional texts are stored trimmed, a blank one as absent. Its JSON
// keys are the field names, read strictly; the time window is judged on the installed clock when the record is
// made or decoded, so a stored payload stops decoding a day later.
class QORSKAdNetworkImpression {
public:
    struct Fields {
        // Below 2^63; 0 is allowed.
        std::uint64_t sourceAppStoreItemIdentifier = 0;
        // Not 0, below 2^63.
        std::uint64_t advertisedAppStoreItemIdentifier = 0;
        // Ten lower-case ASCII letters or digits, then ".skadnetwork".
        std::string adNetworkIdentifier;
        // 1 to 100.
        std::int64_t campaignIdentifier = 0;
        // Present exactly with version "4.0", and then 0 to 9999.
        std::optional<std::int64_t> sourceIdentifier;
        // A UUID in canonical text, either case.
        std::string impressionIdentifier;
        // Milliseconds since 1970, at most a day old and at most five minutes ahead.
        std::int64_t timestampMilliseconds = 0;
        // 32 to 2048 bytes of Base64 in either alphabet, padding optional, nothing around it.
        std::string signature;
        // "2.2", "3.0" or "4.0".
        std::string version;
        // At most 64, 512 and 128 UTF-8 bytes once trimmed.
        std::optional<std::string> adType;
        std::optional<std::string> adDescription;
        std::optional<std::string> adPurchaserName;

        bool operator==(const Fields&) const = default;
    };

    // The decoder's own error for JSON that is no such record (missing key, wrong type, number out of range),
    // the attribution error for a record that fails the checks.
    using DecodeError = std::variant<JsonDecodingError, QORPrivacyAttributionError>;

    static std::expected<QORSKAdNetworkImpression, QORPrivacyAttributionError> make(Fields fields);

    platform::JsonValue toJson() const;
    static std::expected<QORSKAdNetworkImpression, DecodeError> fromJson(const platform::JsonValue& json);

    const Fields& fields() const { return fields_; }
    std::uint64_t sourceAppStoreItemIdentifier() const { return fields_.sourceAppStoreItemIdentifier; }
    std::uint64_t advertisedAppStoreItemIdentifier() const { return fields_.advertisedAppStoreItemIdentifier; }
    const std::string& adNetworkIdentifier() const { return fields_.adNetworkIdentifier; }
    std::int64_t campaignIdentifier() const { return fields_.campaignIdentifier; }
    std::optional<std::int64_t> sourceIdentifier() const { return fields_.sourceIdentifier; }
    const std::string& impressionIdentifier() const { return fields_.impressionIdentifier; }
    std::int64_t timestampMilliseconds() const { return fields_.timestampMilliseconds; }
    const std::string& signature() const { return fields_.signature; }
    const std::string& version() const { return fields_.version; }
    const std::optional<std::string>& adType() const { return fields_.adType; }
    const std::optional<std::string>& adDescription() const { return fields_.adDescription; }
    const std::optional<std::string>& adPurchaserName() const { return fields_.adPurchaserName; }

    // "QORSKAdNetworkImpression(version: 4.0, signature: <redacted>)": nothing else, the signature never.
    std::string description() const;
    std::string debugDescription() const { return description(); }

    bool operator==(const QORSKAdNetworkImpression&) const = default;

private:
    explicit QORSKAdNetworkImpression(Fields fields) : fields_(std::move(fields)) {}

    Fields fields_;
};

}  // namespace qor
