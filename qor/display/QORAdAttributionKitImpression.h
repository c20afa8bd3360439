// Internal: an AdAttributionKit app impression handed to privacy attribution.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "qor/base/JsonCoding.h"
#include "qor/display/QORPrivacyAttributionError.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

// An AdAttributionKit app impression in JWS compact serialisation, as the host hands it to privacy attribution.
//
// The check proves only the token's SHAPE: three base64url pieces, a header that names "ES256" and a key id, a
// signature of 64 bytes, a payload with the expected claims and a timestamp inside the time window. The
// signature itself is NOT verified here; the token goes to the platform unchanged, which is where it is judged.
// A token that fails the check is refused with invalidSignedPayload (which check failed is not said). The JSON
// form is one key, "compactJWS".
class QORAdAttributionKitImpression {
public:
    using DecodeError = std::variant<JsonDecodingError, QORPrivacyAttributionError>;

    static std::expected<QORAdAttributionKitImpression, QORPrivacyAttributionError> make(std::string compactJWS);

    platform::JsonValue toJson() const;
    static std::expected<QORAdAttributionKitImpression, DecodeError> fromJson(const platform::JsonValue& json);

    // Whether a token has the shape described above, judged on the installed clock.
    static bool hasCompactJWSShape(std::string_view compactJWS);

    const std::string& compactJWS() const { return compactJWS_; }

    // A fixed text that never shows the token.
    std::string description() const { return "QORAdAttributionKitImpression(compactJWS: <redacted>)"; }
    std::string debugDescription() const { return description(); }

    bool operator==(const QORAdAttributionKitImpression&) const = default;

private:
    explicit QORAdAttributionKitImpression(std::string compactJWS) : compactJWS_(std::move(compactJWS)) {}

    std::string compactJWS_;
};

}  // namespace qor
