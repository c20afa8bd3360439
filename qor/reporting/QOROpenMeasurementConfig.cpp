/*
 * Builds, checks and serialises a measurement configuration, which is an API version with a list
 * of verification resources. Both JSON readers gather the raw fields and hand them to the matching
 * make, so values from the wire meet the same limits as values built in code. The make functions
 * fail with an error value, the readers with a text that names a field. One bad resource fails the
 * whole configuration.
 */
#include "qor/reporting/QOROpenMeasurementConfig.h"

#include "qor/network/JsonFields.h"
#include "qor/platform/text/Text.h"
#include "qor/reporting/SafeHTTPSURL.h"

namespace qor {

using namespace wire;

namespace {

// Folds blank text into absent, so the later checks and toJson meet either no value or a non-empty
// one.
std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = platform::text::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

std::expected<QOROpenMeasurementVerificationResource, QOROpenMeasurementError>
QOROpenMeasurementVerificationResource::make(std::optional<std::string> vendorKey, std::string javascriptResourceURL,
                                             std::optional<std::string> verificationParameters,
                                             bool browserOptional) {
    QOROpenMeasurementVerificationResource resource;
    resource.vendorKey = trimmedOrAbsent(vendorKey);
    resource.verificationParameters = trimmedOrAbsent(verificationParameters);
    // Counted in graphemes after trimming, so 128 visible characters pass whatever their length in
    // bytes, and 129 fail.
    if (resource.vendorKey && platform::text::graphemeCount(*resource.vendorKey) > 128) {
        return std::unexpected(QOROpenMeasurementError::invalidVerificationResource);
    }
    // Counted in bytes, unlike the vendor key: 8192 pass and 8193 fail, and a character of several
    // bytes uses up that many.
    if (resource.verificationParameters && resource.verificationParameters->size() > 8192) {
        return std::unexpected(QOROpenMeasurementError::invalidVerificationResource);
    }
    if (!isSafeHTTPSURL(javascriptResourceURL)) {
        return std::unexpected(QOROpenMeasurementError::invalidVerificationResource);
    }
    // The check above sees the text as given; the trimmed form is what is stored and later written
    // out.
    resource.javascriptResourceURL = platform::text::trimmed(javascriptResourceURL);
    resource.browserOptional = browserOptional;
    return resource;
}

JsonValue QOROpenMeasurementVerificationResource::toJson() const {
    JsonObject object;
    putOptional(object, "vendorKey", vendorKey);
    object.set("javascriptResourceUrl", javascriptResourceURL);
    putOptional(object, "verificationParameters", verificationParameters);
    // Written even when false, although fromJson reads a missing flag as false too.
    object.set("browserOptional", browserOptional);
    return object;
}

std::expected<QOROpenMeasurementVerificationResource, std::string> QOROpenMeasurementVerificationResource::fromJson(
    const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "verification resource"));
    std::optional<std::string> vendorKey;
    std::string url;
    std::optional<std::string> parameters;
    std::optional<bool> browserOptional;
    QOR_WIRE_READ(vendorKey, optionalString(*object, "vendorKey"));
    QOR_WIRE_READ(url, requiredString(*object, "javascriptResourceUrl"));
    QOR_WIRE_READ(parameters, optionalString(*object, "verificationParameters"));
    QOR_WIRE_READ(browserOptional, optionalBool(*object, "browserOptional"));
    // A resource without the flag counts as not optional, and so makes requiresMeasurement return
    // true.
    auto resource = make(std::move(vendorKey), std::move(url), std::move(parameters), browserOptional.value_or(false));
    // The error from make does not tell which field failed, so any refusal, an overlong vendor key
    // included, is reported under this one name.
    if (!resource) return std::unexpected(dataCorrupted("javascriptResourceUrl", "invalid verification resource"));
    return std::move(*resource);
}

std::expected<QOROpenMeasurementConfig, QOROpenMeasurementError> QOROpenMeasurementConfig::make(
    std::string omidAPIVersion, std::vector<QOROpenMeasurementVerificationResource> resources) {
    std::string version = platform::text::trimmed(omidAPIVersion);
    // Allows 1 to 32 graphemes of trimmed version and 1 to 16 resources. The version is not parsed
    // here; QOROpenMeasurementRegistry::startSession does that and gives no session for one like
    // "1".
    if (version.empty() || platform::text::graphemeCount(version) > 32 || resources.empty() ||
        resources.size() > 16) {
        return std::unexpected(QOROpenMeasurementError::invalidConfiguration);
    }
    return QOROpenMeasurementConfig{std::move(version), std::move(resources)};
}

bool QOROpenMeasurementConfig::requiresMeasurement() const {
    // One resource that is not browser-optional is enough. An empty list gives false, though make
    // refuses to build one.
    for (const auto& resource : resources) {
        if (!resource.browserOptional) return true;
    }
    return false;
}

JsonValue QOROpenMeasurementConfig::toJson() const {
    JsonArray list;
    for (const auto& resource : resources) list.push_back(resource.toJson());
    return JsonObject{{"omidApiVersion", omidAPIVersion}, {"resources", std::move(list)}};
}

std::expected<QOROpenMeasurementConfig, std::string> QOROpenMeasurementConfig::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "omMeasurement"));
    std::string version;
    QOR_WIRE_READ(version, requiredString(*object, "omidApiVersion"));
    const JsonValue* list = object->find("resources");
    // A missing key, an explicit null and a value of another type each get their own error.
    if (list == nullptr) return std::unexpected(keyNotFound("resources"));
    if (list->isNull()) return std::unexpected(valueNotFound("resources"));
    const JsonArray* array = list->ifArray();
    if (array == nullptr) return std::unexpected(typeMismatch("resources", "an array"));
    std::vector<QOROpenMeasurementVerificationResource> resources;
    for (const auto& element : *array) {
        auto resource = QOROpenMeasurementVerificationResource::fromJson(element);
        // The first bad element ends the read, with its error wrapped under the list's name; no
        // partial list is returned.
        if (!resource) return std::unexpected(nested("resources", resource.error()));
        resources.push_back(std::move(*resource));
    }
    auto config = make(std::move(version), std::move(resources));
    // An empty array passes the loop and is refused by make, so it too is reported under
    // omidApiVersion.
    if (!config) return std::unexpected(dataCorrupted("omidApiVersion", "invalid Open Measurement configuration"));
    return std::move(*config);
}

}  // namespace qor
