/*
 * Hashes a cache key for the memory map and turns it into JSON and back for the cache file, with
 * one table of fields serving both directions.
 */
#include "qor/strategy/QORStrategyCacheKey.h"

#include <string_view>

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

const JsonRecord<QORStrategyCacheKey>& strategyCacheKeyCoding() {
    using K = QORStrategyCacheKey;
    static const JsonRecord<K> coding{
        {"appId", &K::appId},
        {"appBundle", &K::appBundle},
        {"appVersion", &K::appVersion},
        {"sdkVersion", &K::sdkVersion},
        {"platform", &K::platform},
        {"environmentKey", &K::environmentKey},
        {"mediaSiteId", &K::mediaSiteId},
    };
    return coding;
}

// The shifted seed makes order count; under plain XOR two equal parts would cancel out.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t QORStrategyCacheKey::hash() const {
    std::size_t seed = 0;
    const std::hash<std::string_view> text;
    for (const std::string* part : {&appId, &appBundle, &appVersion, &sdkVersion, &platform, &environmentKey}) {
        combine(seed, text(*part));
    }
    // Keeps an unset placement apart from an empty one: unset mixes in 0 and stops, empty mixes in
    // 1 and then the hash of the empty text.
    combine(seed, mediaSiteId ? 1 : 0);
    if (mediaSiteId) combine(seed, text(*mediaSiteId));
    return seed;
}

platform::JsonValue QORStrategyCacheKey::toJson() const { return strategyCacheKeyCoding().encode(*this); }

std::expected<QORStrategyCacheKey, JsonDecodingError> QORStrategyCacheKey::fromJson(const platform::JsonValue& json) {
    return strategyCacheKeyCoding().decode(json);
}

}  // namespace qor
