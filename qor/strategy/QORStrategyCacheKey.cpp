#include "qor/strategy/QORStrategyCacheKey.h"

#include <string_view>

namespace qor {

namespace {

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
    combine(seed, mediaSiteId ? 1 : 0);
    if (mediaSiteId) combine(seed, text(*mediaSiteId));
    return seed;
}

platform::JsonValue QORStrategyCacheKey::toJson() const {
    platform::JsonObject object;
    object.set("appId", appId);
    object.set("appBundle", appBundle);
    object.set("appVersion", appVersion);
    object.set("sdkVersion", sdkVersion);
    object.set("platform", platform);
    object.set("environmentKey", environmentKey);
    jsonEncodeMember(object, "mediaSiteId", mediaSiteId);
    return object;
}

std::expected<QORStrategyCacheKey, JsonDecodingError> QORStrategyCacheKey::fromJson(const platform::JsonValue& json) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORStrategyCacheKey key;
    for (auto [name, field] : {std::pair{"appId", &key.appId}, std::pair{"appBundle", &key.appBundle},
                               std::pair{"appVersion", &key.appVersion}, std::pair{"sdkVersion", &key.sdkVersion},
                               std::pair{"platform", &key.platform},
                               std::pair{"environmentKey", &key.environmentKey}}) {
        auto value = jsonDecodeMember<std::string>(*object, name);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    auto mediaSiteId = jsonDecodeMember<std::optional<std::string>>(*object, "mediaSiteId");
    if (!mediaSiteId) return std::unexpected(mediaSiteId.error());
    key.mediaSiteId = std::move(*mediaSiteId);
    return key;
}

}  // namespace qor
