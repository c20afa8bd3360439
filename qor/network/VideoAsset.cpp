/*
 * Reads and writes a bid's video as JSON through one table that pairs each key with a member and,
 * where reading is tolerant, a reader. Reading runs the table first and then falls back to the
 * alternative key for the address. Writing uses the table alone, so an address found under the
 * alternative key comes out under the main one.
 */
#include "qor/network/VideoAsset.h"

#include "qor/base/JsonRecord.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

// A readable number that is 0 or below is turned into a miss, so "-15" leaves the duration empty
// without failing the video. A value that is no integer passes its own miss on.
JsonTolerant<std::int64_t> decodeDuration(const platform::JsonValue& value) {
    auto seconds = json_tolerant::decodeLenientInt(value);
    if (seconds && !VideoAsset::knownDuration(*seconds)) return std::unexpected(JsonMiss::none);
    return seconds;
}

// "url" and "type" strictly; "w", "h", "duration" and "size" tolerantly.
const JsonRecord<VideoAsset>& videoAssetCoding() {
    constexpr auto integer = json_tolerant::decodeLenientInt;
    // Built once, on the first call. An entry without a reader fails the whole video on a wrong
    // type, while one with a reader just leaves its member empty.
    static const JsonRecord<VideoAsset> coding{
        {"url", &VideoAsset::url},
        {"w", &VideoAsset::w, integer},
        {"h", &VideoAsset::h, integer},
        {"type", &VideoAsset::type},
        {"size", &VideoAsset::size, json_tolerant::decodeLenientString},
        {"duration", &VideoAsset::duration, decodeDuration},
    };
    return coding;
}

}  // namespace

// The duration is stored as given: -5 stays -5 here, while reading from JSON would drop it.
VideoAsset VideoAsset::make(std::optional<std::string> url, std::optional<std::int64_t> w,
                            std::optional<std::int64_t> h, std::optional<std::string> type,
                            const platform::JsonValue* size, std::optional<std::int64_t> duration) {
    VideoAsset video;
    video.url = std::move(url);
    video.w = w;
    video.h = h;
    video.type = std::move(type);
    if (size != nullptr) {
        if (auto text = json_tolerant::decodeLenientString(*size)) video.size = std::move(*text);
    }
    video.duration = duration;
    return video;
}

std::int64_t VideoAsset::getSize() const {
    if (!size) return 0;
    const std::string_view digits = platform::text::trimmedView(*size);
    // Text of blanks only ends here, before the parser is handed an empty view.
    if (digits.empty()) return 0;
    return platform::text::parseInt64(digits).value_or(0);
}

// Prints through the getters, so an absent number shows as 0 and a size text such as "1.5 MB" as
// size=0.
std::string VideoAsset::toString() const {
    return "RespVideo{url='" + url.value_or("") + "', w=" + std::to_string(getW()) + ", h=" + std::to_string(getH()) +
           ", type='" + type.value_or("") + "', size=" + std::to_string(getSize()) +
           ", duration=" + std::to_string(getDuration()) + "}";
}

platform::JsonValue VideoAsset::toJson() const { return videoAssetCoding().encode(*this); }

std::expected<VideoAsset, JsonDecodingError> VideoAsset::fromJson(const platform::JsonValue& value) {
    return fromJson(value, JsonDecodeContext{});
}

std::expected<VideoAsset, JsonDecodingError> VideoAsset::fromJson(const platform::JsonValue& value,
                                                                  const JsonDecodeContext& context) {
    auto video = videoAssetCoding().decode(value, context.strictTakingTexts());
    // The alternative key counts only when "url" gives nothing; it is never written.
    if (video && !video->url) {
        // An empty "url" is still a value and keeps this from running. The unchecked dereference
        // relies on a successful decode meaning that the value is an object.
        video->url = jsonReadTolerant<std::string>(*value.ifObject(), {"videourl"}, json_tolerant::decodeLenientString);
    }
    return video;
}

}  // namespace qor
