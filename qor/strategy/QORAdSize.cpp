#include "qor/strategy/QORAdSize.h"

namespace qor {

platform::JsonValue QORAdSize::toJson() const {
    platform::JsonObject object;
    object.set("width", width);
    object.set("height", height);
    return object;
}

std::expected<QORAdSize, JsonDecodingError> QORAdSize::fromJson(const platform::JsonValue& json) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    auto width = jsonDecodeMember<std::int64_t>(*object, "width");
    if (!width) return std::unexpected(width.error());
    auto height = jsonDecodeMember<std::int64_t>(*object, "height");
    if (!height) return std::unexpected(height.error());
    QORAdSize size;
    size.width = *width;
    size.height = *height;
    return size;
}

}  // namespace qor
