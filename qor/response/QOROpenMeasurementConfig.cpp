/*
 * Builds, checks and converts the measurement data of a bid. JSON takes two steps: a static field
 * table decodes the raw values, then `make` trims them and applies the limits, so parsed and
 * hand-built objects obey the same rules. Encoding uses the same tables, which keeps the keys
 * identical in both directions.
 */
#include "qor/response/QOROpenMeasurementConfig.h"

#include "qor/base/JsonRecord.h"
#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

using Resource = QOROpenMeasurementVerificationResource;

// Both records are read into their fields and then built through `make`, which trims and checks them.
const JsonRecord<Resource>& resourceCoding() {
    // Built on the first call and shared by later ones; browserOptional is marked defaulted, so
    // JSON without that key still decodes and leaves it false.
    static const JsonRecord<Resource> coding{
        {"vendorKey", &Resource::vendorKey},
        {"javascriptResourceUrl", &Resource::javascriptResourceURL},
        {"verificationParameters", &Resource::verificationParameters},
        {"browserOptional", &Resource::browserOptional, JsonPresence::defaulted},
    };
    return coding;
}

const JsonRecord<QOROpenMeasurementConfig>& configCoding() {
    static const JsonRecord<QOROpenMeasurementConfig> coding{
        {"omidApiVersion", &QOROpenMeasurementConfig::omidAPIVersion},
        {"resources", &QOROpenMeasurementConfig::resources},
    };
    return coding;
}

}  // namespace

std::expected<QOROpenMeasurementVerificationResource, QOROpenMeasurementError>
QOROpenMeasurementVerificationResource::make(std::optional<std::string> vendorKey, std::string javascriptResourceURL,
                                             std::optional<std::string> verificationParameters, bool browserOptional) {
    QOROpenMeasurementVerificationResource resource;
    resource.vendorKey = platform::text::trimmedNonEmpty(vendorKey);
    resource.verificationParameters = platform::text::trimmedNonEmpty(verificationParameters);
    // Both limits apply after trimming but in different units: the vendor key counts graphemes, so
    // an accented letter is one however many bytes it takes, while the parameters count bytes. A
    // blank value has already become nullopt and skips its check.
    if (resource.vendorKey && platform::text::graphemeCount(*resource.vendorKey) > 128) {
        return std::unexpected(QOROpenMeasurementError::invalidVerificationResource);
    }
    if (resource.verificationParameters && resource.verificationParameters->size() > 8192) {
        return std::unexpected(QOROpenMeasurementError::invalidVerificationResource);
    }
    if (!isSafeHTTPSURL(javascriptResourceURL)) {
        return std::unexpected(QOROpenMeasurementError::invalidVerificationResource);
    }
    // The check above accepts surrounding spaces, so the URL is trimmed here to store the form
    // that was judged.
    resource.javascriptResourceURL = platform::text::trimmed(javascriptResourceURL);
    resource.browserOptional = browserOptional;
    return resource;
}

platform::JsonValue QOROpenMeasurementVerificationResource::toJson() const { return resourceCoding().encode(*this); }

std::expected<QOROpenMeasurementVerificationResource, JsonDecodingError>
QOROpenMeasurementVerificationResource::fromJson(const platform::JsonValue& value) {
    auto fields = resourceCoding().decode(value);
    // A decoding error is passed on as it is; only values that decoded reach `make`.
    if (!fields) return fields;
    auto resource = make(std::move(fields->vendorKey), std::move(fields->javascriptResourceURL),
                         std::move(fields->verificationParameters), fields->browserOptional);
    if (!resource) return std::unexpected(JsonDecodingError{"javascriptResourceUrl", "invalid verification resource"});
    return std::move(*resource);
}

std::expected<QOROpenMeasurementConfig, QOROpenMeasurementError> QOROpenMeasurementConfig::make(
    std::string omidAPIVersion, std::vector<QOROpenMeasurementVerificationResource> resources) {
    // Trimmed before it is measured: two spaces become an empty version and fail, while 32
    // characters with spaces around them pass.
    std::string version = platform::text::trimmed(omidAPIVersion);
    if (version.empty() || platform::text::graphemeCount(version) > 32 || resources.empty() || resources.size() > 16) {
        return std::unexpected(QOROpenMeasurementError::invalidConfiguration);
    }
    return QOROpenMeasurementConfig{std::move(version), std::move(resources)};
}

// Stops at the first resource that is not optional. An empty list, possible only in a config not
// built through `make`, gives false.
bool QOROpenMeasurementConfig::requiresMeasurement() const {
    for (const auto& resource : resources) {
        if (!resource.browserOptional) return true;
    }
    return false;
}

platform::JsonValue QOROpenMeasurementConfig::toJson() const { return configCoding().encode(*this); }

std::expected<QOROpenMeasurementConfig, JsonDecodingError> QOROpenMeasurementConfig::fromJson(
    const platform::JsonValue& value) {
    auto fields = configCoding().decode(value);
    if (!fields) return fields;
    auto config = make(std::move(fields->omidAPIVersion), std::move(fields->resources));
    if (!config) return std::unexpected(JsonDecodingError{"omidApiVersion", "invalid Open Measurement configuration"});
    return std::move(*config);
}

}  // namespace qor
