#include "qor/strategy/QORStrategyData.h"

#include "qor/platform/date/Iso8601.h"
#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

namespace {

// The list under `key` when every element is a placement object; nothing when absent, null or unreadable.
std::optional<std::vector<QORPlacementStrategy>> placementList(const platform::JsonObject& object,
                                                               std::string_view key,
                                                               const QORRawJSONSource& source) {
    const platform::JsonValue* value = object.find(key);
    if (value == nullptr || !value->isArray()) return std::nullopt;
    const platform::JsonArray& elements = *value->ifArray();
    std::vector<QORPlacementStrategy> placements;
    placements.reserve(elements.size());
    for (const platform::JsonValue& element : elements) {
        auto placement = QORPlacementStrategy::decode(element, source);
        if (!placement) return std::nullopt;
        placements.push_back(std::move(*placement));
    }
    return placements;
}

// Whether a document without a placement list describes one placement on its own keys.
bool describesOnePlacement(const platform::JsonObject& object) {
    if (decodeLenientText(object, {"mediaSiteId", "placementId", "siteId"})) return true;
    if (decodeLenientText(object, {"adType", "type"})) return true;
    const platform::JsonValue* mapping = object.find("mapping");
    if (mapping == nullptr) return false;
    if (mapping->isNull()) return true;
    const platform::JsonArray* rows = mapping->ifArray();
    if (rows == nullptr) return false;
    for (const platform::JsonValue& row : *rows) {
        if (!row.isObject()) return false;
    }
    return true;
}

}  // namespace

std::expected<QORStrategyData, JsonDecodingError> QORStrategyData::decode(const platform::JsonValue& json) {
    auto root = std::make_shared<const platform::JsonValue>(json);
    return decode(*root, QORRawJSONSource(root));
}

std::expected<QORStrategyData, JsonDecodingError> QORStrategyData::decode(const platform::JsonValue& json,
                                                                         const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORStrategyData data;
    data.raw = source.capture(*object);
    data.version = decodeLenientText(*object, {"version", "strategyVersion"});
    data.ttlSeconds = decodeLenientDouble(*object, {"ttlSeconds", "ttl"});
    if (!data.ttlSeconds) {
        if (auto raw = decodeLenientDouble(*object, {"pc", "cacheTime", "cacheTtl"})) {
            data.ttlSeconds = QORStrategySupplier::legacyLifetimeSeconds(*raw);
        }
    }
    if (const platform::JsonValue* fetched = object->find("fetchedAt"); fetched != nullptr && fetched->isNumber()) {
        data.fetchedAt = fetched->asDate();
    } else if (auto text = decodeLenientText(*object, {"fetchedAt"})) {
        data.fetchedAt = platform::parseIso8601(*text);
    }
    if (const platform::JsonValue* global = object->find("global"); global != nullptr && !global->isNull()) {
        if (auto decoded = QORGlobalStrategy::decode(*global, source)) data.global = std::move(*decoded);
    }
    if (auto placements = placementList(*object, "placements", source)) {
        data.placements = std::move(*placements);
    } else if (auto older = placementList(*object, "placementPolicies", source)) {
        data.placements = std::move(*older);
    } else if (describesOnePlacement(*object)) {
        auto placement = QORPlacementStrategy::decode(json, source);
        if (!placement) return std::unexpected(placement.error());
        data.placements.push_back(std::move(*placement));
    }
    return data;
}

platform::JsonValue QORStrategyData::toJson() const {
    platform::JsonObject object;
    write(object, "version", version);
    write(object, "ttlSeconds", ttlSeconds);
    write(object, "fetchedAt", fetchedAt);
    write(object, "global", global);
    object.set("placements", JsonCoding<std::vector<QORPlacementStrategy>>::encode(placements));
    write(object, "raw", raw);
    return object;
}

std::expected<QORStrategyData, JsonDecodingError> QORStrategyData::fromJson(const platform::JsonValue& json) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    // Share one copy of the stored tree among the raw maps it holds.
    auto root = std::make_shared<const platform::JsonValue>(json);
    const QORRawJSONSource source(root);
    object = root->ifObject();
    QORStrategyData data;
    QOR_STRATEGY_TRY(readStrict(*object, "version", data.version));
    QOR_STRATEGY_TRY(readStrict(*object, "ttlSeconds", data.ttlSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "fetchedAt", data.fetchedAt));
    if (const platform::JsonValue* global = object->find("global"); global != nullptr && !global->isNull()) {
        auto decoded = QORGlobalStrategy::decode(*global, source);
        if (!decoded) return std::unexpected(decoded.error().atKey("global"));
        data.global = std::move(*decoded);
    }
    const platform::JsonValue& placements = (*object)["placements"];
    const platform::JsonArray* elements = placements.ifArray();
    if (elements == nullptr) return std::unexpected(jsonTypeMismatch("an array", placements).atKey("placements"));
    data.placements.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        auto placement = QORPlacementStrategy::fromJson((*elements)[i], source);
        if (!placement) return std::unexpected(placement.error().atIndex(i).atKey("placements"));
        data.placements.push_back(std::move(*placement));
    }
    QOR_STRATEGY_TRY(readRaw(*object, "raw", data.raw, source));
    return data;
}

}  // namespace qor
