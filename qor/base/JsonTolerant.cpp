/*
 * Reads one JSON value as an integer, a double, a text, a flag or a list of texts, accepting some
 * values written as another kind. The scalar readers try the closest form first and looser ones
 * after it, and the first that fits is the answer. A miss carries its consequence for the caller:
 * one kind leaves a further key open, the other ends the search. Nothing is kept between calls, so
 * the readers can be used in any order.
 */
#include "qor/base/JsonTolerant.h"

#include <cmath>
#include <string_view>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::json_tolerant {

namespace {

using platform::JsonValue;
namespace text = platform::text;

// An unexpected converts to an expected of whatever value type, so these two serve readers with
// different results.
constexpr std::unexpected<JsonMiss> kNext{JsonMiss::next};
constexpr std::unexpected<JsonMiss> kNone{JsonMiss::none};

std::optional<std::int64_t> digits(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    return text::parseInt64(digits);
}

JsonTolerant<std::int64_t> decodeLenientInt(const JsonValue& value, bool trim) {
    if (value.isNumber()) {
        if (auto whole = value.asInt64()) return *whole;
        // No truncation here: 12.5 has no whole form and misses, where decodeLenientInteger would
        // give 12.
        return kNext;
    }
    const std::string* written = value.ifString();
    if (written == nullptr) return kNext;
    // Both views look into the string held by the value, so no text is copied. Untrimmed, " 640"
    // keeps its space and misses.
    if (auto number = digits(trim ? text::trimmedView(*written) : std::string_view(*written))) return *number;
    return kNext;
}

// Trimmed, then wholly a finite floating-point literal.
std::optional<double> finiteLiteral(std::string_view written) {
    const std::string_view trimmed = text::trimmedView(written);
    if (trimmed.empty()) return std::nullopt;
    const auto number = text::parseDouble(trimmed);
    // "nan", "inf" and overflowing literals would poison timeouts and ratios, and cannot be stored as JSON.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::optional<bool> flagWord(std::string_view written) {
    const std::string_view trimmed = text::trimmedView(written);
    // The longest word accepted, "false", has five letters, so longer texts are turned away before
    // the copy.
    if (trimmed.size() > 5) return std::nullopt;
    std::string lower(trimmed);
    for (char& c : lower) {
        // Only ASCII letters are folded, whatever the locale: " YES " is trimmed, becomes "yes"
        // and gives true.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "y") return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "n") return false;
    return std::nullopt;
}

}  // namespace

JsonTolerant<std::int64_t> decodeLenientInt(const JsonValue& value) { return decodeLenientInt(value, false); }

JsonTolerant<std::int64_t> decodeTrimmedLenientInt(const JsonValue& value) { return decodeLenientInt(value, true); }

JsonTolerant<std::string> decodeLenientString(const JsonValue& value) {
    if (const std::string* written = value.ifString()) return *written;
    if (!value.isNumber()) return kNext;
    // The integer goes first so that 12.0 gives "12" and -0.0 gives "0"; 12.5 has no integer form
    // and goes on to the double.
    if (auto whole = value.asInt64()) return std::to_string(*whole);
    if (auto number = value.asDouble()) return text::doubleDescription(*number);
    return kNext;
}

JsonTolerant<std::string> decodeLenientText(const JsonValue& value) {
    // Tests that a flag is present, not that it is set, so false gives "false" instead of falling
    // through.
    if (const auto flag = value.asBool()) return std::string(*flag ? "true" : "false");
    return decodeLenientString(value);
}

JsonTolerant<std::int64_t> decodeLenientInteger(const JsonValue& value) {
    if (value.isNumber()) {
        if (auto whole = value.asInt64()) return *whole;
        // A fractional number is this key's answer, even when it does not fit.
        if (auto number = value.asDouble()) {
            // -15.9 becomes -15; 1e30 does not fit and ends in the none below.
            if (auto truncated = text::truncatedInt64(*number)) return *truncated;
        }
        return kNone;
    }
    if (const std::string* written = value.ifString()) {
        if (auto number = digits(text::trimmedView(*written))) return *number;
    }
    return kNext;
}

JsonTolerant<double> decodeLenientDouble(const JsonValue& value) {
    if (value.isNumber()) {
        if (auto number = value.asDouble()) return *number;
        return kNone;
    }
    if (const std::string* written = value.ifString()) {
        if (auto number = finiteLiteral(*written)) return *number;
    }
    return kNext;
}

JsonTolerant<bool> decodeLenientBool(const JsonValue& value) {
    if (auto flag = value.asBool()) return *flag;
    if (value.isNumber()) {
        // -0.0 compares equal to 0.0 and so gives false; 2 gives true.
        if (auto number = value.asDouble()) return *number != 0.0;
        return kNext;
    }
    if (const std::string* written = value.ifString()) {
        if (auto flag = flagWord(*written)) return *flag;
    }
    return kNext;
}

JsonTolerant<std::vector<std::string>> decodeLenientTextArray(const JsonValue& value) {
    // Null is an answer here, not a miss, so no further key is tried.
    if (value.isNull()) return std::vector<std::string>();
    const platform::JsonArray* elements = value.ifArray();
    if (elements == nullptr) return kNext;
    std::vector<std::string> texts;
    texts.reserve(elements->size());
    for (const JsonValue& element : *elements) {
        const std::string* written = element.ifString();
        // One element that is not a text drops the whole list: ["a",1] misses rather than giving
        // ["a"].
        if (written == nullptr) return kNext;
        texts.push_back(*written);
    }
    return texts;
}

JsonTolerant<std::int64_t> legacyInteger(const JsonValue& value) {
    if (auto whole = value.asInt64()) return *whole;
    if (const std::string* written = value.ifString()) {
        if (auto number = text::parseInt64(*written)) return *number;
        // A text settles the matter here, so " 15" gives none and never reaches the truncation
        // below.
        return kNone;
    }
    if (auto number = value.asDouble()) {
        if (auto truncated = text::truncatedInt64(*number)) return *truncated;
    }
    return kNone;
}

JsonTolerant<double> legacyNumber(const JsonValue& value) {
    if (value.isNumber()) {
        if (auto number = value.asDouble()) return *number;
        return kNone;
    }
    if (const std::string* written = value.ifString()) {
        const auto number = text::parseDouble(*written);
        if (number && std::isfinite(*number)) return *number;
    }
    return kNone;
}

}  // namespace qor::json_tolerant
