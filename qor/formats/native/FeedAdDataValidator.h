// Internal: checks on API suppliers' ad data for hosts that draw feed ads themselves.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class SdkSupplier;

// Checks on the loosely typed ad data of API suppliers, for hosts that draw feed ads themselves. Suppliers put the
// same field under different keys; the compatibility fix copies them onto "materialType", "imageUrl",
// "videoUrl" and "jumpUrl", and the validation decides whether a supplier's ad data is complete enough for a
// feed ad. Nothing is reported: a missing or ill-typed value reads as empty text.
//
// The text of a value: a string trimmed of white space and line breaks; an integer in decimal, a boolean as 1 or
// 0, another finite number as its shortest round-trip decimal text; anything else (infinities and NaN included)
// empty.
class FeedAdDataValidator {
public:
    FeedAdDataValidator() = delete;

    // Whether a scenario name denotes a feed ad: after trimming, "信息流", or "feed", "native", "nativ" or
    // "nativeexpress" in any letter case. Whole names only.
    static bool isFeedAdScenario(std::optional<std::string_view> scenario);

    // The data with its four canonical keys filled where their text is empty: the material type from
    // "material_type" or "type", else "video" when a video URL resolves and "image" otherwise; the image and
    // video URLs as they resolve; the jump URL from "jump_url", "clickUrl" or "clickurl". A canonical key that
    // already has text is never overwritten; every other key stays as it is.
    static std::optional<platform::JsonObject> fixFeedAdDataCompatibility(std::optional<platform::JsonObject> adData);

    // A supplier's ad data has a non-blank "us", a "price" above 0, and (once fixed) a material type, an image or
    // a video URL, and a jump URL.
    static bool validateFeedAPIAdData(const std::shared_ptr<SdkSupplier>& supplier);
    static bool validateFeedAPIAdData(const SdkSupplier* supplier);

    // The rules both operations read by, for hosts that read the same data.
    static std::string valueText(const platform::JsonValue* value);
    // The first of "videoUrl", "video_url", "videourl" with text, else the first of "url", "videoUrl",
    // "video_url" in a nested "video" object; empty when none.
    static std::string resolvedVideoURL(const platform::JsonObject& adData);
    // The first of "imageUrl", "image_url", "img" with text, else the trimmed first element of "images" or, when
    // that is no list of texts, of "imgs"; empty when none.
    static std::string resolvedImageURL(const platform::JsonObject& adData);
};

}  // namespace qor
