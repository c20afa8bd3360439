/*
 * Turns a text into a number or a flag for the lenient readers. The functions trim a view of the
 * text first and return nullopt for anything they cannot use, so a caller can go on to its next
 * key.
 */
#include "qor/strategy/QORLenientText.h"

#include <cmath>
#include <string>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::lenient_text {

std::optional<double> finiteDouble(std::string_view text) {
    const std::string_view trimmed = platform::text::trimmedView(text);
    if (trimmed.empty()) return std::nullopt;
    const auto value = platform::text::parseDouble(trimmed);
    // "nan", "inf" and overflowing literals would poison timeouts and ratios, and cannot be stored as JSON.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integer(std::string_view text) {
    const std::string_view trimmed = platform::text::trimmedView(text);
    if (trimmed.empty()) return std::nullopt;
    return platform::text::parseInt64(trimmed);
}

std::optional<bool> flag(std::string_view text) {
    const std::string_view trimmed = platform::text::trimmedView(text);
    // The longest accepted word, "false", has five letters, so longer texts are refused before the
    // copy. Padding is already gone: " YES " counts as three.
    if (trimmed.size() > 5) return std::nullopt;
    std::string lower(trimmed);
    for (char& c : lower) {
        // Folds ASCII letters only, independent of the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "y") return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "n") return false;
    return std::nullopt;
}

}  // namespace qor::lenient_text
