// Reads arbitrary bytes as a system property's value through getInt, getLong and getBoolean. Checks that a number
// is read exactly when the trimmed text is a sign and ASCII digits within 64 bits (compared with strtoll), that
// getInt answers the default beyond an int, that a flag is read only from the two word lists, and that get
// returns the bytes as stored.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/compat/SystemPropertiesProxy.h"

using qor::fuzz::check;

namespace {

using qor::SystemPropertiesProxy;

constexpr const char* kSystemPropertyFuzzKey = "QOR_FUZZ_PROPERTY";
// White space and line breaks as Unicode's White_Space property lists them, in UTF-8.
constexpr std::string_view kBlanks[] = {
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trimmed(std::string_view text) {
    for (bool again = true; again;) {
        again = false;
        for (const auto blank : kBlanks) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                again = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                again = true;
            }
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const auto asLong = SystemPropertiesProxy::parseLong(value);
    const auto asFlag = SystemPropertiesProxy::parseBoolean(value);

    const std::string_view text = trimmed(value);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    const bool wellFormed = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!wellFormed) {
        check(!asLong);
    } else {
        const std::string copy(text);
        errno = 0;
        char* end = nullptr;
        const long long reference = std::strtoll(copy.c_str(), &end, 10);
        const bool inRange = errno != ERANGE;
        check(asLong.has_value() == inRange);
        if (asLong) check(*asLong == reference);
    }
    if (asFlag) {
        std::string lower(text);
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool yes = lower == "y" || lower == "yes" || lower == "1" || lower == "true" || lower == "on";
        check(*asFlag == yes);
        check(lower.size() <= 5);
    }

    // Environment variables cannot hold a NUL; the rest go through the getters.
    if (value.find('\0') != std::string::npos) return 0;
    ::setenv(kSystemPropertyFuzzKey, value.c_str(), 1);
    check(SystemPropertiesProxy::get({}, kSystemPropertyFuzzKey) == value);
    check(SystemPropertiesProxy::getLong({}, kSystemPropertyFuzzKey, 77) == asLong.value_or(77));
    const int asInt = SystemPropertiesProxy::getInt({}, kSystemPropertyFuzzKey, -5);
    const bool fitsInt =
        asLong && *asLong >= std::numeric_limits<int>::min() && *asLong <= std::numeric_limits<int>::max();
    check(asInt == (fitsInt ? static_cast<int>(*asLong) : -5));
    check(SystemPropertiesProxy::getBoolean({}, kSystemPropertyFuzzKey, true) == asFlag.value_or(true));
    check(SystemPropertiesProxy::getBoolean({}, kSystemPropertyFuzzKey, false) == asFlag.value_or(false));
    return 0;
}
