/*
 * Reads settings from the process environment and turns their text into typed values. Each getter
 * goes through lookup(), and the number and boolean getters then hand the text to parseLong() or
 * parseBoolean(). A refused key, an unset variable and unreadable text all show up as an empty
 * optional, which the getter replaces with the caller's default or, without one, the empty text.
 * Nothing is cached, so a changed variable is seen by the next call.
 */
#include "qor/compat/SystemPropertiesProxy.h"

#include <cstdlib>
#include <limits>

#include "qor/platform/text/Text.h"

namespace qor {

namespace {

std::string_view systemPropertiesTrim(std::string_view text) { return platform::text::trimmedView(text); }

}  // namespace

std::optional<std::string> SystemPropertiesProxy::lookup(std::string_view key) {
    if (key.empty() || key.size() > maxKeyBytes) return std::nullopt;
    // A name holding '=' would match inside another variable's value; a NUL would cut the name short.
    if (key.find('=') != std::string_view::npos || key.find('\0') != std::string_view::npos) return std::nullopt;
    // getenv needs a NUL-terminated name, which a view does not promise.
    const std::string name(key);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because the environment owns the buffer and a later setenv may change it.
    return std::string(value);
}

std::optional<std::int64_t> SystemPropertiesProxy::parseLong(std::string_view value) {
    std::string_view text = systemPropertiesTrim(value);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign on its own is no number.
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the smallest 64-bit value is read too.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Division rounds toward zero, so this is the exact bound, checked before the
        // multiplication could overflow. With result at -922337203685477580, a digit of 8 gives
        // that same bound and is taken; a 9 gives -922337203685477579 and is refused.
        if (result < (lowest + digit) / 10) return std::nullopt;
        result = result * 10 - digit;
    }
    if (negative) return result;
    // Reached by 9223372036854775808 without a minus sign, whose positive form does not fit in 64
    // bits.
    if (result == lowest) return std::nullopt;
    return -result;
}

std::optional<bool> SystemPropertiesProxy::parseBoolean(std::string_view value) {
    std::string text(systemPropertiesTrim(value));
    for (char& c : text) {
        // Only ASCII letters are folded, so the locale plays no part.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "y" || text == "yes" || text == "1" || text == "true" || text == "on") return true;
    if (text == "n" || text == "no" || text == "0" || text == "false" || text == "off") return false;
    return std::nullopt;
}

std::string SystemPropertiesProxy::get(const std::any&, std::string_view key) {
    return lookup(key).value_or(std::string());
}

std::string SystemPropertiesProxy::get(const std::any&, std::string_view key, std::string def) {
    auto value = lookup(key);
    return value ? std::move(*value) : std::move(def);
}

int SystemPropertiesProxy::getInt(const std::any&, std::string_view key, int def) {
    const auto value = lookup(key);
    if (!value) return def;
    const auto number = parseLong(*value);
    // Beyond an int the value would be cut: the default answers instead.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) return def;
    return static_cast<int>(*number);
}

std::int64_t SystemPropertiesProxy::getLong(const std::any&, std::string_view key, std::int64_t def) {
    const auto value = lookup(key);
    if (!value) return def;
    return parseLong(*value).value_or(def);
}

bool SystemPropertiesProxy::getBoolean(const std::any&, std::string_view key, bool def) {
    const auto value = lookup(key);
    if (!value) return def;
    return parseBoolean(*value).value_or(def);
}

void SystemPropertiesProxy::set(const std::any&, std::string_view, std::string_view) {}

}  // namespace qor
