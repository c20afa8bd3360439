#include "qor/strategy/StrategyResponse.h"

#include <cmath>

#include "qor/api/QORAdType.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/QORStrategyEnvelope.h"

namespace qor {

namespace {

// The supplier rows under `key`: a list of objects, every one of them, or nothing at all.
std::optional<std::vector<StrategyMapping>> decodeMapping(const platform::JsonObject& object, std::string_view key) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr) return std::nullopt;
    const platform::JsonArray* rows = value->ifArray();
    if (rows == nullptr) return std::nullopt;
    std::vector<StrategyMapping> mapping;
    mapping.reserve(rows->size());
    for (const platform::JsonValue& row : *rows) {
        auto decoded = StrategyMapping::fromJson(row);
        if (!decoded) return std::nullopt;
        mapping.push_back(std::move(*decoded));
    }
    return mapping;
}

// The placement fields shared by the top level and the nested "data" object.
void readPlacementFields(const platform::JsonObject& object, StrategyResponse& response) {
    response.mediaSiteId = StrategyResponse::decodeStrategyString(object, "mediaSiteId");
    response.adType = StrategyResponse::decodeStrategyInt(object, "adType");
    response.parallelType = StrategyResponse::decodeStrategyInt(object, "parallelType");
    response.timeOut = StrategyResponse::decodeStrategyInt(object, "timeOut");
    response.exposureTime = StrategyResponse::decodeStrategyInt(object, "exposureTime");
    response.pc = StrategyResponse::decodeStrategyInt(object, "pc");
}

}  // namespace

std::optional<std::int64_t> StrategyResponse::decodeStrategyInt(const platform::JsonObject& object,
                                                                std::string_view key) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr) return std::nullopt;
    if (const auto whole = value->asInt64()) return whole;
    if (const std::string* text = value->ifString()) return platform::text::parseInt64(*text);
    if (const auto number = value->asDouble()) return platform::text::truncatedInt64(*number);
    return std::nullopt;
}

std::optional<std::string> StrategyResponse::decodeStrategyString(const platform::JsonObject& object,
                                                                  std::string_view key) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->ifString()) return *text;
    if (const auto whole = value->asInt64()) return std::to_string(*whole);
    if (const auto number = value->asDouble(); number && std::isfinite(*number)) {
        return platform::text::doubleDescription(*number);
    }
    return std::nullopt;
}

std::expected<StrategyMapping, JsonDecodingError> StrategyMapping::fromJson(const platform::JsonValue& json) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    StrategyMapping row;
    row.upstreamId = StrategyResponse::decodeStrategyInt(*object, "upstreamId");
    row.upstreamAppId = StrategyResponse::decodeStrategyString(*object, "upstreamAppId");
    row.upstreamSiteId = StrategyResponse::decodeStrategyString(*object, "upstreamSiteId");
    row.channelCode = StrategyResponse::decodeStrategyString(*object, "channelCode");
    row.adBusiness = StrategyResponse::decodeStrategyInt(*object, "adBusiness");
    row.ecpm = StrategyResponse::decodeStrategyInt(*object, "ecpm");
    row.priority = StrategyResponse::decodeStrategyInt(*object, "priority");
    row.cacheTime = StrategyResponse::decodeStrategyInt(*object, "cacheTime");
    row.timeOut = StrategyResponse::decodeStrategyInt(*object, "timeOut");
    row.distributionRatio = StrategyResponse::decodeStrategyInt(*object, "distributionRatio");
    return row;
}

std::expected<StrategyResponse, JsonDecodingError> StrategyResponse::fromJson(const platform::JsonValue& body) {
    if (!body.isObject()) return std::unexpected(jsonTypeMismatch("an object", body));
    return fromJson(std::make_shared<const platform::JsonValue>(body));
}

std::expected<StrategyResponse, JsonDecodingError> StrategyResponse::fromJson(
    std::shared_ptr<const platform::JsonValue> body) {
    if (!body) return std::unexpected(JsonDecodingError{{}, "no value"});
    const platform::JsonObject* object = body->ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", *body));

    StrategyResponse response;
    response.code = decodeStrategyInt(*object, "code");
    response.msg = decodeStrategyString(*object, "msg");
    readPlacementFields(*object, response);
    response.mapping = decodeMapping(*object, "mapping");

    if (auto envelope = QORStrategyEnvelope::decode(body); envelope && envelope->data) {
        response.strategyData = std::move(envelope->data);
    }
    response.displayStyle = decodeStrategyString(*object, "displayStyle");

    // The older answers may nest one placement's fields under "data"; they count only when the top level names
    // none of them.
    const bool topLevelPlacement = response.mediaSiteId || response.adType || response.parallelType ||
                                   response.timeOut || response.exposureTime || response.pc || response.mapping;
    if (!topLevelPlacement) {
        if (const platform::JsonValue* data = object->find("data"); data != nullptr && data->isObject()) {
            const platform::JsonObject& nested = *data->ifObject();
            if (auto style = decodeStrategyString(nested, "displayStyle")) response.displayStyle = std::move(style);
            readPlacementFields(nested, response);
            response.mapping = decodeMapping(nested, "mapping");
        }
    }

    if (!response.strategyData) response.strategyData = mapStrategyResponse(response);
    return response;
}

QORStrategyData mapStrategyResponse(const StrategyResponse& response) {
    const std::optional<QORAdType> adType =
        response.adType ? std::optional(qorAdTypeFromApiAdType(*response.adType)) : std::nullopt;
    const std::optional<double> requestTimeout =
        response.timeOut ? std::optional(static_cast<double>(*response.timeOut) / 1000.0) : std::nullopt;

    std::int64_t exposureMs = 1000;
    if (response.exposureTime && *response.exposureTime >= 1) {
        exposureMs = *response.exposureTime < 100 ? *response.exposureTime * 1000 : *response.exposureTime;
    }
    std::optional<double> lifetime;
    if (response.pc && *response.pc >= 1) {
        lifetime = *response.pc < 1000 ? static_cast<double>(*response.pc * 60)
                                       : static_cast<double>(*response.pc) / 1000.0;
    }

    QORStrategySupplier supplier;
    supplier.supplierId = "legacy-api";
    supplier.channelCode = "api";
    supplier.sourceType = "api";
    supplier.mediaPlacementId = response.mediaSiteId;

    QORPlacementStrategy placement;
    placement.mediaSiteId = response.mediaSiteId.value_or("");
    placement.adType = adType;
    placement.displayStyle = response.displayStyle;
    placement.requestPolicy = QORRequestPolicy{};
    placement.requestPolicy->requestTimeoutSeconds = requestTimeout;
    placement.requestPolicy->adType = adType;
    placement.displayPolicy = QORDisplayPolicy{};
    placement.displayPolicy->exposureRatio = 0.5;
    placement.displayPolicy->exposureDurationMs = exposureMs;
    placement.fallbackPolicy = QORFallbackPolicy{};
    placement.fallbackPolicy->allowLocalDefault = true;
    placement.fallbackPolicy->defaultRequestTimeoutSeconds = requestTimeout;
    placement.fallbackPolicy->defaultExposureRatio = 0.5;
    placement.fallbackPolicy->defaultExposureDurationMs = exposureMs;
    placement.suppliers.push_back(std::move(supplier));

    QORStrategyData data;
    data.ttlSeconds = lifetime;
    data.fetchedAt = platform::Date::now();
    if (response.adType || response.mediaSiteId) data.placements.push_back(std::move(placement));
    return data;
}

}  // namespace qor
