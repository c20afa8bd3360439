#include "qor/bidding/BiddingValues.h"

#include "qor/platform/text/NumberText.h"

namespace qor::bidding_values {

namespace text = platform::text;

std::optional<double> numberReading(const platform::JsonValue& value) {
    // Host maps may hold NaN and infinities, which the price rules handle themselves.
    if (const auto number = value.rawDouble()) return number;
    if (const auto number = value.asDouble()) return number;
    if (const auto flag = value.asBool()) return *flag ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<platform::JsonValue> entry(const platform::JsonObject& map, std::string_view key) {
    if (const platform::JsonValue* value = map.find(key)) return *value;
    return std::nullopt;
}

void putOrRemove(platform::JsonObject& map, std::string key, std::optional<platform::JsonValue> value) {
    if (value) {
        map.set(std::move(key), std::move(*value));
    } else {
        map.erase(key);
    }
}

}  // namespace qor::bidding_values
