#include "qor/strategy/QORPlacementStrategy.h"

#include "qor/base/JsonRecord.h"
#include "qor/strategy/QORAdTypeCoding.h"

namespace qor {

namespace {

// The stored form under the written keys. A document's placement object is read tolerantly under the server's
// keys; a nested policy object is read strictly even then (a malformed one counts as absent), and fromJson
// adds the flat policies and the raw members.
const JsonRecord<QORPlacementStrategy>& placementStrategyCoding() {
    using P = QORPlacementStrategy;
    static const JsonRecord<P> coding{
        {"mediaSiteId", &P::mediaSiteId, JsonKeys{"mediaSiteId", "placementId", "siteId"}},
        {"tagId", &P::tagId},
        {"adType", &P::adType, strategyAdTypeCoding(), JsonKeys{"adType", "type"}},
        {"enabled", &P::enabled},
        {"ss", &P::shakeSensitivity},
        {"displayStyle", &P::displayStyle},
        {"requestPolicy", &P::requestPolicy, JsonReading::strict},
        {"displayPolicy", &P::displayPolicy, JsonReading::strict},
        {"reportPolicy", &P::reportPolicy, JsonReading::strict},
        {"frequencyPolicy", &P::frequencyPolicy, JsonReading::strict},
        {"fallbackPolicy", &P::fallbackPolicy, JsonReading::strict},
        // Rows read like the placement; one unreadable row makes the whole list unreadable.
        {"mapping", &P::suppliers},
        {"raw", &P::raw, JsonKeys{}},
    };
    return coding;
}

}  // namespace

std::expected<QORPlacementStrategy, JsonDecodingError> QORPlacementStrategy::decode(const platform::JsonValue& json) {
    return fromJson(json, {JsonReading::tolerant, nullptr});
}

platform::JsonValue QORPlacementStrategy::toJson() const { return placementStrategyCoding().encode(*this); }

std::expected<QORPlacementStrategy, JsonDecodingError> QORPlacementStrategy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORPlacementStrategy, JsonDecodingError> QORPlacementStrategy::fromJson(
    const platform::JsonValue& json, const JsonDecodeContext& context) {
    auto placement = placementStrategyCoding().decode(json, context);
    if (!placement || context.reading == JsonReading::strict) return placement;
    const platform::JsonObject& object = *json.ifObject();
    placement->raw = QORRawJSON::capture(object, context);
    if (!placement->requestPolicy) {
        placement->requestPolicy = QORRequestPolicy::flat(object, placement->adType, placement->raw);
    }
    if (!placement->displayPolicy) placement->displayPolicy = QORDisplayPolicy::flat(object, placement->raw);
    if (!placement->fallbackPolicy) placement->fallbackPolicy = QORFallbackPolicy::flat(object, placement->raw);
    return placement;
}

}  // namespace qor
