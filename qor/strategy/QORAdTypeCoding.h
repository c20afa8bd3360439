// Internal: how strategy documents name ad formats.
#pragma once

#include <string_view>

#include "qor/base/QORAdType.h"
#include "qor/platform/json/JsonValue.h"

// How strategy documents name ad formats.
namespace qor {

template <class V>
struct JsonValueCoding;

// Trimmed, lower-cased, every "_" and "-" removed; then a signed decimal integer is the ad service's numeric
// type, and "native", "nativeexpress", "feed", "feedlist", "splash", "banner", "reward", "rewardvideo",
// "rewarded", "rewardedvideo", "intr", "interstitial", "video", "full", "fullscreenvideo", "poster", "posetr"
// and "draw" name their formats; anything else is custom.
QORAdType qorAdTypeFromStrategyValue(std::string_view text);

// An integer through the numeric types, a text through qorAdTypeFromStrategyValue, anything else custom.
QORAdType decodeStrategyAdType(const platform::JsonValue& json);

// Ad type members of strategy records: written as the case name, read by decodeStrategyAdType, which gives a
// type for every present value that is not null (null counts as absent).
const JsonValueCoding<QORAdType>& strategyAdTypeCoding();

}  // namespace qor
