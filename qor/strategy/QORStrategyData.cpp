#include "qor/strategy/QORStrategyData.h"

#include "qor/base/JsonRecord.h"
#include "qor/platform/date/Iso8601.h"

namespace qor {

namespace {

// The stored form under the written keys. A server's document is read tolerantly under its own keys; its
// older lifetime keys, the fetch time, the placements and the raw members follow the rules in fromJson.
const JsonRecord<QORStrategyData>& strategyDataCoding() {
    using D = QORStrategyData;
    static const JsonRecord<D> coding{
        {"version", &D::version, JsonKeys{"version", "strategyVersion"}},
        {"ttlSeconds", &D::ttlSeconds, JsonKeys{"ttlSeconds", "ttl"}},
        {"fetchedAt", &D::fetchedAt, JsonKeys{}},
        {"global", &D::global},
        {"placements", &D::placements, JsonKeys{}},
        {"raw", &D::raw, JsonKeys{}},
    };
    return coding;
}

// Whether a document without a placement list describes one placement on its own keys.
bool describesOnePlacement(const platform::JsonObject& object) {
    if (jsonReadTolerant<std::string>(object, {"mediaSiteId", "placementId", "siteId"})) return true;
    if (jsonReadTolerant<std::string>(object, {"adType", "type"})) return true;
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

// The rules a server's document adds to the tolerant reading of the list.
std::expected<void, JsonDecodingError> readDocument(QORStrategyData& data, const platform::JsonValue& json,
                                                    const JsonDecodeContext& context) {
    const platform::JsonObject& object = *json.ifObject();
    data.raw = QORRawJSON::capture(object, context);
    if (!data.ttlSeconds) {
        if (auto raw = jsonReadTolerant<double>(object, {"pc", "cacheTime", "cacheTtl"})) {
            data.ttlSeconds = QORStrategySupplier::legacyLifetimeSeconds(*raw);
        }
    }
    if (const platform::JsonValue* fetched = object.find("fetchedAt"); fetched != nullptr && fetched->isNumber()) {
        data.fetchedAt = fetched->asDate();
    } else if (auto text = jsonReadTolerant<std::string>(object, {"fetchedAt"})) {
        data.fetchedAt = platform::parseIso8601(*text);
    }
    if (auto placements =
            jsonReadTolerant<std::vector<QORPlacementStrategy>>(object, {"placements", "placementPolicies"}, context)) {
        data.placements = std::move(*placements);
    } else if (describesOnePlacement(object)) {
        auto placement = QORPlacementStrategy::fromJson(json, context);
        if (!placement) return std::unexpected(placement.error());
        data.placements.push_back(std::move(*placement));
    }
    return {};
}

}  // namespace

std::expected<QORStrategyData, JsonDecodingError> QORStrategyData::decode(const platform::JsonValue& json) {
    auto document = std::make_shared<const platform::JsonValue>(json);
    return fromJson(*document, {JsonReading::tolerant, &document});
}

platform::JsonValue QORStrategyData::toJson() const { return strategyDataCoding().encode(*this); }

std::expected<QORStrategyData, JsonDecodingError> QORStrategyData::fromJson(const platform::JsonValue& json) {
    if (!json.isObject()) return std::unexpected(jsonTypeMismatch("an object", json));
    // Share one copy of the stored tree among the raw maps it holds.
    auto document = std::make_shared<const platform::JsonValue>(json);
    return fromJson(*document, {JsonReading::strict, &document});
}

std::expected<QORStrategyData, JsonDecodingError> QORStrategyData::fromJson(const platform::JsonValue& json,
                                                                            const JsonDecodeContext& context) {
    auto data = strategyDataCoding().decode(json, context);
    if (!data || context.reading == JsonReading::strict) return data;
    if (auto read = readDocument(*data, json, context); !read) return std::unexpected(std::move(read.error()));
    return data;
}

}  // namespace qor
