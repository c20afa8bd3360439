// Internal: Android-style system properties, read from the environment.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

// Android-style system properties, read from the process environment: a property is the environment variable
// of exactly that name. Properties cannot be set. The context argument is ignored.
class SystemPropertiesProxy {
public:
    SystemPropertiesProxy() = delete;

    // Keys longer than this many bytes have no value.
    static constexpr std::size_t maxKeyBytes = 32;

    // The value as stored (untrimmed), or the empty text / the default.
    static std::string get(const std::any& context, std::string_view key);
    static std::string get(const std::any& context, std::string_view key, std::string def);
    // A decimal integer with an optional sign, blanks around it allowed; otherwise the default.
    static int getInt(const std::any& context, std::string_view key, int def);
    static std::int64_t getLong(const std::any& context, std::string_view key, std::int64_t def);
    // y/yes/1/true/on or n/no/0/false/off, blanks around and case ignored; otherwise the default.
    static bool getBoolean(const std::any& context, std::string_view key, bool def);
    static void set(const std::any& context, std::string_view key, std::string_view val);

    // The readers behind the getters, for any text.
    static std::optional<std::string> lookup(std::string_view key);
    static std::optional<std::int64_t> parseLong(std::string_view value);
    static std::optional<bool> parseBoolean(std::string_view value);
};

}  // namespace qor
