// Public: the app a bid advertises.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "qor/network/VideoAsset.h"

namespace qor {

// The app a bid advertises. Every key is read strictly ("size" and "exposureTime" must be JSON numbers).
struct RespApp {
    // An absent text is nullopt and differs from an empty one, both when two apps are compared and
    // when the field is read directly.
    std::optional<std::string> url;
    std::optional<std::string> imageurl;
    std::optional<std::int64_t> exposureTime;
    // Held by value, so copying an app copies its video too.
    std::optional<VideoAsset> video;
    std::optional<std::string> installUrl;
    std::optional<std::string> name;
    std::optional<std::string> icon;
    std::optional<std::string> bundle;
    std::optional<std::int64_t> size;
    std::optional<std::string> developer;
    std::optional<std::string> permission;
    std::optional<std::string> privacyPolicy;
    std::optional<std::string> appVersion;
    std::optional<std::string> desc;

    // Returns a reference to the field itself: it shows later changes and must not outlive the
    // object. The other getters that return references work alike.
    const std::optional<std::string>& getName() const { return name; }
    // Takes the value by copy or move and moves it in; passing std::nullopt clears the field.
    void setName(std::optional<std::string> value) { name = std::move(value); }
    const std::optional<std::string>& getIcon() const { return icon; }
    void setIcon(std::optional<std::string> value) { icon = std::move(value); }
    const std::optional<std::string>& getBundle() const { return bundle; }
    void setBundle(std::optional<std::string> value) { bundle = std::move(value); }
    const std::optional<std::string>& getDeveloper() const { return developer; }
    void setDeveloper(std::optional<std::string> value) { developer = std::move(value); }
    const std::optional<std::string>& getPermission() const { return permission; }
    void setPermission(std::optional<std::string> value) { permission = std::move(value); }
    const std::optional<std::string>& getPrivacyPolicy() const { return privacyPolicy; }
    void setPrivacyPolicy(std::optional<std::string> value) { privacyPolicy = std::move(value); }
    const std::optional<std::string>& getImageurl() const { return imageurl; }
    void setImageurl(std::optional<std::string> value) { imageurl = std::move(value); }
    const std::optional<std::string>& getInstallUrl() const { return installUrl; }
    void setInstallUrl(std::optional<std::string> value) { installUrl = std::move(value); }
    // Absent reads as 0. After setSize(0) the field holds 0 and the app no longer equals one
    // without a size, though getSize answers 0 for both; look at `size` itself to tell them apart.
    std::int64_t getSize() const { return size.value_or(0); }
    // Takes a plain number, so it cannot clear the field; assign std::nullopt to `size` for that.
    void setSize(std::int64_t value) { size = value; }
    std::int64_t getExposureTime() const { return exposureTime.value_or(0); }
    void setExposureTime(std::int64_t value) { exposureTime = value; }
    const std::optional<VideoAsset>& getVideo() const { return video; }
    void setVideo(std::optional<VideoAsset> value);
    // RespApp{name='…', icon='…', …, video=RespVideo{…} or video=nil}
    std::string toString() const;

    // Compares field by field, the video included.
    bool operator==(const RespApp&) const = default;

    platform::JsonValue toJson() const;
    // Gives either a whole app or the error, never a partly filled app, so check the result before
    // using it.
    static std::expected<RespApp, JsonDecodingError> fromJson(const platform::JsonValue& value);
    // The same reading, always strict; a context that takes texts lets it move them out of `value`.
    static std::expected<RespApp, JsonDecodingError> fromJson(const platform::JsonValue& value,
                                                              const JsonDecodeContext& context);
};

}  // namespace qor
