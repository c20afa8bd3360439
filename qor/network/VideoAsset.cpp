#include "qor/network/VideoAsset.h"

#include "qor/network/JsonFields.h"
#include "qor/network/LenientJson.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

using namespace wire;

VideoAsset VideoAsset::make(std::optional<std::string> url, std::optional<std::int64_t> w,
                            std::optional<std::int64_t> h, std::optional<std::string> type,
                            const platform::JsonValue* size, std::optional<std::int64_t> duration) {
    VideoAsset video;
    video.url = std::move(url);
    video.w = w;
    video.h = h;
    video.type = std::move(type);
    video.size = lenientStringFromAny(size);
    video.duration = duration;
    return video;
}

std::int64_t VideoAsset::getSize() const {
    if (!size) return 0;
    const std::string_view digits = platform::text::trimmedView(*size);
    if (digits.empty()) return 0;
    return platform::text::parseInt64(digits).value_or(0);
}

std::string VideoAsset::toString() const {
    return "RespVideo{url='" + url.value_or("") + "', w=" + std::to_string(getW()) + ", h=" +
           std::to_string(getH()) + ", type='" + type.value_or("") + "', size=" + std::to_string(getSize()) +
           ", duration=" + std::to_string(getDuration()) + "}";
}

JsonValue VideoAsset::toJson() const {
    JsonObject object;
    putOptional(object, "url", url);
    putOptional(object, "w", w);
    putOptional(object, "h", h);
    putOptional(object, "type", type);
    putOptional(object, "size", size);
    putOptional(object, "duration", duration);
    return object;
}

std::expected<VideoAsset, std::string> VideoAsset::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "video"));
    VideoAsset video;
    QOR_WIRE_READ(video.url, optionalString(*object, "url"));
    if (!video.url) video.url = decodeLenientString(*object, "videourl");
    video.w = decodeLenientInt(*object, "w");
    video.h = decodeLenientInt(*object, "h");
    QOR_WIRE_READ(video.type, optionalString(*object, "type"));
    video.duration = decodeLenientInt(*object, "duration");
    video.size = decodeLenientString(*object, "size");
    return video;
}

}  // namespace qor
