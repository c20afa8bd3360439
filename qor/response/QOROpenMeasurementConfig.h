// Public: what a bid carries to describe its measurement.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/JsonDecodingError.h"

namespace qor {

enum class QOROpenMeasurementError {
    invalidVerificationResource,
    invalidConfiguration,
    adapterUnavailable,
    sessionUnavailable
};

// One verification script of an ad's Open Measurement needs. Built only through `make` (or reading), which
// trims and validates.
struct QOROpenMeasurementVerificationResource {
    std::optional<std::string> vendorKey;               // "vendorKey": at most 128 characters, never empty
    std::string javascriptResourceURL;                  // "javascriptResourceUrl": a safe https URL
    std::optional<std::string> verificationParameters;  // "verificationParameters": at most 8192 UTF-8 bytes
    bool browserOptional = false;                       // "browserOptional"

    static std::expected<QOROpenMeasurementVerificationResource, QOROpenMeasurementError> make(
        std::optional<std::string> vendorKey, std::string javascriptResourceURL,
        std::optional<std::string> verificationParameters, bool browserOptional);

    bool operator==(const QOROpenMeasurementVerificationResource&) const = default;

    platform::JsonValue toJson() const;
    static std::expected<QOROpenMeasurementVerificationResource, JsonDecodingError> fromJson(
        const platform::JsonValue& value);
};

// What a bid carries to describe its measurement: the OMID API version and 1 to 16 verification resources.
struct QOROpenMeasurementConfig {
    std::string omidAPIVersion;                                     // "omidApiVersion": trimmed, 1 to 32 characters
    std::vector<QOROpenMeasurementVerificationResource> resources;  // "resources"

    static std::expected<QOROpenMeasurementConfig, QOROpenMeasurementError> make(
        std::string omidAPIVersion, std::vector<QOROpenMeasurementVerificationResource> resources);

    // True when some resource is not browser-optional.
    bool requiresMeasurement() const;

    bool operator==(const QOROpenMeasurementConfig&) const = default;

    platform::JsonValue toJson() const;
    // Both keys required; the same limits as `make`.
    static std::expected<QOROpenMeasurementConfig, JsonDecodingError> fromJson(const platform::JsonValue& value);
};

}  // namespace qor
