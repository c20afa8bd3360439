// Feeds JSON made from arbitrary bytes to the feed API's ad data checks: the compatibility fix and the validation
// of a supplier's ad data, and the scenario test over the same bytes as text. A top-level value that is no object
// is placed under the keys the fix resolves from. Checks that the fix keeps every other key, fills only empty
// canonical keys, always leaves a material type, changes nothing on a second pass and resolves the same URLs as
// before, and that the validation answers as its steps read on the fixed data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/formats/native/FeedAdDataValidator.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/SdkSupplier.h"

using qor::FeedAdDataValidator;
using qor::fuzz::check;
using qor::platform::JsonObject;
using qor::platform::JsonValue;

namespace {

bool isCanonical(std::string_view key) {
    return key == "materialType" || key == "imageUrl" || key == "videoUrl" || key == "jumpUrl";
}

std::string textOf(const JsonObject& map, std::string_view key) {
    return FeedAdDataValidator::valueText(map.find(key));
}

void checkData(const JsonObject& map) {
    const auto fixed = FeedAdDataValidator::fixFeedAdDataCompatibility(map);
    check(fixed.has_value());
    for (const auto& [key, value] : map) {
        const JsonValue* after = fixed->find(key);
        check(after != nullptr);
        if (!isCanonical(key) || !FeedAdDataValidator::valueText(&value).empty()) check(*after == value);
    }
    for (const auto& [key, value] : *fixed) check(map.contains(key) || isCanonical(key));
    check(!textOf(*fixed, "materialType").empty());
    check(FeedAdDataValidator::fixFeedAdDataCompatibility(fixed) == fixed);
    check(FeedAdDataValidator::resolvedImageURL(*fixed) == FeedAdDataValidator::resolvedImageURL(map));
    check(FeedAdDataValidator::resolvedVideoURL(*fixed) == FeedAdDataValidator::resolvedVideoURL(map));

    auto supplier = std::make_shared<qor::SdkSupplier>();
    supplier->setAdvJsonData(map);
    const bool expected = !textOf(map, "us").empty() && qor::parseAdDataPrice(map) > 0 &&
                          !textOf(*fixed, "materialType").empty() &&
                          (!FeedAdDataValidator::resolvedImageURL(*fixed).empty() ||
                           !FeedAdDataValidator::resolvedVideoURL(*fixed).empty()) &&
                          !textOf(*fixed, "jumpUrl").empty();
    check(FeedAdDataValidator::validateFeedAPIAdData(supplier) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)FeedAdDataValidator::isFeedAdScenario(bytes);
    auto parsed = JsonValue::parse(bytes);
    if (!parsed) return 0;
    if (const JsonObject* object = parsed->ifObject()) {
        checkData(*object);
        return 0;
    }
    if (const std::string* text = parsed->ifString()) (void)FeedAdDataValidator::isFeedAdScenario(*text);
    JsonObject map;
    for (const char* key : {"us", "price", "type", "video", "images", "imgs", "imageUrl", "clickurl"}) {
        map.set(key, *parsed);
    }
    checkData(map);
    return 0;
}
