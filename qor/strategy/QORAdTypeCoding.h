#pragma once

#include <string_view>

#include "qor/api/QORAdType.h"
#include "qor/platform/json/JsonValue.h"

// How strategy documents name ad formats.
namespace qor {

// Trimmed, lower-cased, every "_" and "-" removed; then a signed decimal integer is the ad service's numeric
// type, and "native", "nativeexpress", "feed", "feedlist", "splash", "banner", "reward", "rewardvideo",
// "rewarded", "rewardedvideo", "intr", "interstitial", "video", "full", "fullscreenvideo", "poster", "posetr"
// and "draw" name their formats; anything else is custom.
QORAdType qorAdTypeFromStrategyValue(std::string_view text);

// An integer through the numeric types, a text through qorAdTypeFromStrategyValue, anything else custom.
QORAdType decodeStrategyAdType(const platform::JsonValue& json);

// The case name as a JSON text.
platform::JsonValue encodeStrategyAdType(QORAdType type);

}  // namespace qor
