/*
 * Turns the loose ad format spellings of strategy documents into ad types. A JSON value is tried
 * as an integer first, then as a text, and texts are normalized before they are looked up. The
 * coding at the end wraps this in a strict and a tolerant reader, which differ only in how they
 * answer null.
 */
#include "qor/strategy/QORAdTypeCoding.h"

#include <array>
#include <string>
#include <utility>

#include "qor/base/JsonRecord.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

QORAdType qorAdTypeFromStrategyValue(std::string_view text) {
    const std::string lower = platform::text::lowercased(platform::text::trimmedView(text));
    std::string normalized;
    normalized.reserve(lower.size());
    // Dropping separators lets one table entry serve several spellings: "Rewarded-Video" and
    // "rewarded_video" both become "rewardedvideo".
    for (char c : lower) {
        if (c != '_' && c != '-') normalized.push_back(c);
    }
    if (!normalized.empty()) {
        // A text holding a number, such as " 6 ", gives the same type as the JSON integer 6.
        if (auto number = platform::text::parseInt64(normalized)) return qorAdTypeFromApiAdType(*number);
    }
    // Names must be lower-case and free of "_" and "-", or they can never match the normalized
    // text. Keep the size in step with the entries: a size too large would add entries with an
    // empty name, which a blank text would match instead of falling through to custom.
    static constexpr std::array<std::pair<std::string_view, QORAdType>, 18> names = {{
        {"native", QORAdType::native},
        {"nativeexpress", QORAdType::native},
        {"feed", QORAdType::native},
        {"feedlist", QORAdType::native},
        {"splash", QORAdType::splash},
        {"banner", QORAdType::banner},
        {"reward", QORAdType::rewardedVideo},
        {"rewardvideo", QORAdType::rewardedVideo},
        {"rewarded", QORAdType::rewardedVideo},
        {"rewardedvideo", QORAdType::rewardedVideo},
        {"intr", QORAdType::interstitial},
        {"interstitial", QORAdType::interstitial},
        {"video", QORAdType::video},
        {"full", QORAdType::fullScreenVideo},
        {"fullscreenvideo", QORAdType::fullScreenVideo},
        {"poster", QORAdType::poster},
        {"posetr", QORAdType::poster},
        {"draw", QORAdType::draw},
    }};
    for (const auto& [name, type] : names) {
        if (name == normalized) return type;
    }
    return QORAdType::custom;
}

QORAdType decodeStrategyAdType(const platform::JsonValue& json) {
    if (auto number = json.asInt64()) return qorAdTypeFromApiAdType(*number);
    if (const std::string* text = json.ifString()) return qorAdTypeFromStrategyValue(*text);
    return QORAdType::custom;
}

namespace {

platform::JsonValue encodeName(const QORAdType& type) { return std::string(toString(type)); }

std::expected<QORAdType, JsonDecodingError> decodeAny(const platform::JsonValue& json, const JsonDecodeContext&) {
    // Null has to be caught before the shared decoder, which would turn it into custom.
    if (json.isNull()) return std::unexpected(jsonTypeMismatch("an ad type", json));
    return decodeStrategyAdType(json);
}

JsonTolerant<QORAdType> readAny(const platform::JsonValue& json, const JsonDecodeContext&) {
    if (json.isNull()) return std::unexpected(JsonMiss::next);
    return decodeStrategyAdType(json);
}

}  // namespace

const JsonValueCoding<QORAdType>& strategyAdTypeCoding() {
    static constexpr JsonValueCoding<QORAdType> coding{&encodeName, &decodeAny, &readAny};
    return coding;
}

}  // namespace qor
