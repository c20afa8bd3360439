// Public: a bid's video.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "qor/base/JsonDecodingError.h"

namespace qor {

// A bid's video. Reading takes "url", else the alternative "videourl"; writing always uses "url".
struct VideoAsset {
    std::optional<std::string> url;
    std::optional<std::int64_t> w;
    std::optional<std::int64_t> h;
    std::optional<std::string> type;
    // The file size as text; getSize() reads it as an integer.
    std::optional<std::string> size;
    // Seconds; a non-positive one read from an answer counts as unknown.
    std::optional<std::int64_t> duration;

    // A duration as an answer gives it: nothing unless above zero.
    static std::optional<std::int64_t> knownDuration(std::optional<std::int64_t> seconds) {
        return seconds && *seconds > 0 ? seconds : std::nullopt;
    }

    // The public construction: `size` may be any value; a text is kept as it is, a number as its text
    // (12.0 as "12"), anything else as no size.
    static VideoAsset make(std::optional<std::string> url, std::optional<std::int64_t> w, std::optional<std::int64_t> h,
                           std::optional<std::string> type, const platform::JsonValue* size,
                           std::optional<std::int64_t> duration);

    std::int64_t getW() const { return w.value_or(0); }
    void setW(std::int64_t value) { w = value; }
    std::int64_t getH() const { return h.value_or(0); }
    void setH(std::int64_t value) { h = value; }
    const std::optional<std::string>& getType() const { return type; }
    void setType(std::optional<std::string> value) { type = std::move(value); }
    // The size text, trimmed, as an optional sign and digits; 0 when absent or unreadable.
    std::int64_t getSize() const;
    void setSize(std::int64_t value) { size = std::to_string(value); }
    std::int64_t getDuration() const { return duration.value_or(0); }
    void setDuration(std::int64_t value) { duration = value; }
    const std::optional<std::string>& getVideourl() const { return url; }
    void setVideourl(std::optional<std::string> value) { url = std::move(value); }
    // RespVideo{url='…', w=…, h=…, type='…', size=…, duration=…}
    std::string toString() const;

    bool operator==(const VideoAsset&) const = default;

    platform::JsonValue toJson() const;
    // "url" and "type" strictly; "videourl" and "size" as texts or numbers; "w", "h", "duration" as whole numbers
    // or digit texts, anything else absent; a duration of 0 or below absent.
    static std::expected<VideoAsset, JsonDecodingError> fromJson(const platform::JsonValue& value);
    // The same reading, always strict; a context that takes texts lets it move them out of `value`.
    static std::expected<VideoAsset, JsonDecodingError> fromJson(const platform::JsonValue& value,
                                                                 const JsonDecodeContext& context);
};

}  // namespace qor
