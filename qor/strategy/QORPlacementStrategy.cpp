#include "qor/strategy/QORPlacementStrategy.h"

#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

namespace {

// The nested policy object under `key` when it is present and reads; a malformed one counts as absent.
template <class Policy>
std::optional<Policy> nestedPolicy(const platform::JsonObject& object, std::string_view key,
                                   const QORRawJSONSource& source) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr || value->isNull()) return std::nullopt;
    auto policy = Policy::decode(*value, source);
    if (!policy) return std::nullopt;
    return std::move(*policy);
}

std::optional<QORAdType> adTypeUnder(const platform::JsonObject& object, std::string_view key) {
    std::optional<QORAdType> type;
    readAdType(object, key, type);
    return type;
}

}  // namespace

std::expected<QORPlacementStrategy, JsonDecodingError> QORPlacementStrategy::decode(const platform::JsonValue& json,
                                                                                   const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORPlacementStrategy placement;
    placement.raw = source.capture(*object);
    placement.mediaSiteId = decodeLenientText(*object, {"mediaSiteId", "placementId", "siteId"}).value_or("");
    placement.tagId = decodeLenientText(*object, {"tagId"});
    placement.adType = adTypeUnder(*object, "adType");
    if (!placement.adType) placement.adType = adTypeUnder(*object, "type");
    placement.enabled = decodeLenientBool(*object, {"enabled"});
    placement.shakeSensitivity = decodeLenientInteger(*object, {"ss"});
    placement.displayStyle = decodeLenientText(*object, {"displayStyle"});

    if (const platform::JsonValue* mapping = object->find("mapping"); mapping != nullptr && mapping->isArray()) {
        const platform::JsonArray& rows = *mapping->ifArray();
        std::vector<QORStrategySupplier> suppliers;
        suppliers.reserve(rows.size());
        for (const platform::JsonValue& row : rows) {
            auto supplier = QORStrategySupplier::decode(row, source);
            if (!supplier) {
                // One unreadable row makes the whole list unreadable.
                suppliers.clear();
                break;
            }
            suppliers.push_back(std::move(*supplier));
        }
        placement.suppliers = std::move(suppliers);
    }

    placement.requestPolicy = nestedPolicy<QORRequestPolicy>(*object, "requestPolicy", source);
    if (!placement.requestPolicy) placement.requestPolicy = QORRequestPolicy::flat(*object, placement.adType, placement.raw);
    placement.displayPolicy = nestedPolicy<QORDisplayPolicy>(*object, "displayPolicy", source);
    if (!placement.displayPolicy) placement.displayPolicy = QORDisplayPolicy::flat(*object, placement.raw);
    placement.reportPolicy = nestedPolicy<QORReportPolicy>(*object, "reportPolicy", source);
    placement.frequencyPolicy = nestedPolicy<QORFrequencyPolicy>(*object, "frequencyPolicy", source);
    placement.fallbackPolicy = nestedPolicy<QORFallbackPolicy>(*object, "fallbackPolicy", source);
    if (!placement.fallbackPolicy) placement.fallbackPolicy = QORFallbackPolicy::flat(*object, placement.raw);
    return placement;
}

platform::JsonValue QORPlacementStrategy::toJson() const {
    platform::JsonObject object;
    object.set("mediaSiteId", mediaSiteId);
    write(object, "tagId", tagId);
    writeAdType(object, "adType", adType);
    write(object, "enabled", enabled);
    write(object, "ss", shakeSensitivity);
    write(object, "displayStyle", displayStyle);
    write(object, "requestPolicy", requestPolicy);
    write(object, "displayPolicy", displayPolicy);
    write(object, "reportPolicy", reportPolicy);
    write(object, "frequencyPolicy", frequencyPolicy);
    write(object, "fallbackPolicy", fallbackPolicy);
    object.set("mapping", JsonCoding<std::vector<QORStrategySupplier>>::encode(suppliers));
    write(object, "raw", raw);
    return object;
}

std::expected<QORPlacementStrategy, JsonDecodingError> QORPlacementStrategy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, QORRawJSONSource());
}

std::expected<QORPlacementStrategy, JsonDecodingError> QORPlacementStrategy::fromJson(const platform::JsonValue& json,
                                                                                     const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORPlacementStrategy placement;
    auto mediaSiteId = jsonDecodeMember<std::string>(*object, "mediaSiteId");
    if (!mediaSiteId) return std::unexpected(mediaSiteId.error());
    placement.mediaSiteId = std::move(*mediaSiteId);
    QOR_STRATEGY_TRY(readStrict(*object, "tagId", placement.tagId));
    readAdType(*object, "adType", placement.adType);
    QOR_STRATEGY_TRY(readStrict(*object, "enabled", placement.enabled));
    QOR_STRATEGY_TRY(readStrict(*object, "ss", placement.shakeSensitivity));
    QOR_STRATEGY_TRY(readStrict(*object, "displayStyle", placement.displayStyle));

    const auto readPolicy = [&](std::string_view key, auto& field) -> Status {
        using Policy = typename std::remove_reference_t<decltype(field)>::value_type;
        const platform::JsonValue* value = object->find(key);
        if (value == nullptr || value->isNull()) return {};
        auto policy = Policy::decode(*value, source);
        if (!policy) return std::unexpected(policy.error().atKey(key));
        field = std::move(*policy);
        return {};
    };
    QOR_STRATEGY_TRY(readPolicy("requestPolicy", placement.requestPolicy));
    QOR_STRATEGY_TRY(readPolicy("displayPolicy", placement.displayPolicy));
    QOR_STRATEGY_TRY(readPolicy("reportPolicy", placement.reportPolicy));
    QOR_STRATEGY_TRY(readPolicy("frequencyPolicy", placement.frequencyPolicy));
    QOR_STRATEGY_TRY(readPolicy("fallbackPolicy", placement.fallbackPolicy));

    const platform::JsonValue& mapping = (*object)["mapping"];
    const platform::JsonArray* rows = mapping.ifArray();
    if (rows == nullptr) return std::unexpected(jsonTypeMismatch("an array", mapping).atKey("mapping"));
    placement.suppliers.reserve(rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
        auto supplier = QORStrategySupplier::fromJson((*rows)[i], source);
        if (!supplier) return std::unexpected(supplier.error().atIndex(i).atKey("mapping"));
        placement.suppliers.push_back(std::move(*supplier));
    }
    QOR_STRATEGY_TRY(readRaw(*object, "raw", placement.raw, source));
    return placement;
}

}  // namespace qor
