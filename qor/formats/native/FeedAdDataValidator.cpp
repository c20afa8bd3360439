/*
 * Reads loosely typed ad data through one notion of text: a lookup walks a list of keys in order
 * and takes the first whose value has text. The image and video resolvers are built on that
 * lookup. The fix writes what they find onto the canonical keys of its own copy, while the
 * validation runs the same resolvers on the supplier's data as it stands. The jump URL keys are
 * listed in both operations, so a key added to one has to be added to the other.
 */
#include "qor/formats/native/FeedAdDataValidator.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "qor/bidding/BiddingPrices.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace text = platform::text;
using platform::JsonArray;
using platform::JsonObject;
using platform::JsonValue;

namespace {

// Whether the value's text would be non-empty, without building it: every number has a text, a string when it is
// not blank.
bool feedHasValueText(const JsonValue* value) {
    // The kinds are tested in the same order as in valueText; a change to what counts as text
    // there has to be matched here.
    if (value == nullptr) return false;
    if (const std::string* string = value->ifString()) return !text::isBlank(*string);
    // False and 0 count as text ("0"), so a canonical key holding either is not filled.
    if (value->isBool() || value->isInteger()) return true;
    return value->asDouble().has_value();
}

bool feedHasFirstText(const JsonObject& map, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (feedHasValueText(map.find(key))) return true;
    }
    return false;
}

std::string feedFirstText(const JsonObject& map, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        // The order of the keys is their priority, and a blank value does not stop the search:
        // with "url" empty and "videoUrl" a space, the text of "video_url" is returned.
        if (std::string found = FeedAdDataValidator::valueText(map.find(key)); !found.empty()) return found;
    }
    return {};
}

// A list whose elements are all texts (an empty list is one).
const JsonArray* feedTextList(const JsonValue* value) {
    const JsonArray* list = value ? value->ifArray() : nullptr;
    if (list == nullptr) return nullptr;
    for (const JsonValue& element : *list) {
        if (!element.isString()) return nullptr;
    }
    return list;
}

}  // namespace

std::string FeedAdDataValidator::valueText(const JsonValue* value) {
    if (value == nullptr) return {};
    if (const std::string* string = value->ifString()) return text::trimmed(*string);
    if (const auto flag = value->asBool()) return *flag ? "1" : "0";
    // Integers are taken before doubles to keep every digit: 9007199254740993 read as a double
    // would end in 2.
    if (value->isInteger()) return std::to_string(*value->asInt64());
    // A double with no fraction loses its point, so 2.0 gives "2", the same text as the integer 2.
    if (const auto number = value->asDouble()) return text::numberText(*number).value_or("");
    return {};
}

std::string FeedAdDataValidator::resolvedVideoURL(const JsonObject& adData) {
    if (std::string direct = feedFirstText(adData, {"videoUrl", "video_url", "videourl"}); !direct.empty()) {
        return direct;
    }
    const JsonValue* video = adData.find("video");
    // Only an object is searched; a "video" that is itself a URL text resolves to nothing.
    if (const JsonObject* nested = video ? video->ifObject() : nullptr) {
        return feedFirstText(*nested, {"url", "videoUrl", "video_url"});
    }
    return {};
}

std::string FeedAdDataValidator::resolvedImageURL(const JsonObject& adData) {
    if (std::string direct = feedFirstText(adData, {"imageUrl", "image_url", "img"}); !direct.empty()) {
        return direct;
    }
    const JsonArray* list = feedTextList(adData.find("images"));
    // Only a null result moves on to "imgs". An empty "images" list is not null, so it ends the
    // search with no image.
    if (list == nullptr) list = feedTextList(adData.find("imgs"));
    if (list == nullptr || list->empty()) return {};
    return text::trimmed(*list->front().ifString());
}

bool FeedAdDataValidator::isFeedAdScenario(std::optional<std::string_view> scenario) {
    if (!scenario) return false;
    const std::string_view trimmed = text::trimmedView(*scenario);
    if (trimmed.empty()) return false;
    if (trimmed == "信息流") return true;
    const std::string lower = text::lowercased(trimmed);
    return lower == "nativeexpress" || lower == "nativ" || lower == "native" || lower == "feed";
}

std::optional<JsonObject> FeedAdDataValidator::fixFeedAdDataCompatibility(std::optional<JsonObject> adData) {
    if (!adData) return std::nullopt;
    // The parameter was taken by value, so the changes below reach this copy and not a map the
    // caller keeps.
    JsonObject& map = *adData;
    // Filling "materialType" and "imageUrl" changes neither resolution, so each is read once.
    const std::string video = resolvedVideoURL(map);
    if (!feedHasValueText(map.find("materialType"))) {
        std::string type = feedFirstText(map, {"material_type", "type"});
        // With no type given, a resolved video decides, even when the data has an image too.
        if (type.empty()) type = video.empty() ? "image" : "video";
        map.set("materialType", std::move(type));
    }
    if (!feedHasValueText(map.find("imageUrl"))) {
        // When no image resolves the key is left as it was: missing, null or blank.
        if (std::string image = resolvedImageURL(map); !image.empty()) map.set("imageUrl", std::move(image));
    }
    if (!feedHasValueText(map.find("videoUrl")) && !video.empty()) map.set("videoUrl", video);
    if (!feedHasValueText(map.find("jumpUrl"))) {
        if (std::string jump = feedFirstText(map, {"jump_url", "clickUrl", "clickurl"}); !jump.empty()) {
            map.set("jumpUrl", std::move(jump));
        }
    }
    return adData;
}

bool FeedAdDataValidator::validateFeedAPIAdData(const std::shared_ptr<SdkSupplier>& supplier) {
    return validateFeedAPIAdData(supplier.get());
}

bool FeedAdDataValidator::validateFeedAPIAdData(const SdkSupplier* supplier) {
    if (supplier == nullptr || !supplier->getAdvJsonData()) return false;
    const JsonObject& data = *supplier->getAdvJsonData();
    if (!feedHasValueText(data.find("us"))) return false;
    // The price comes from the ad data; the supplier's own price is not consulted.
    if (parseAdDataPrice(data) <= 0) return false;
    // Read as the fixed data would be, without copying it: the fix always leaves a material type, copies the
    // resolved URLs onto keys that resolve to them again, and finds a jump URL exactly where it is read here.
    const bool hasMedia = !resolvedImageURL(data).empty() || !resolvedVideoURL(data).empty();
    if (!hasMedia) return false;
    return feedHasValueText(data.find("jumpUrl")) || feedHasFirstText(data, {"jump_url", "clickUrl", "clickurl"});
}

}  // namespace qor
