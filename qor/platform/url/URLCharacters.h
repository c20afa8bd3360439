// Internal: the classes of URL characters, one table for parsing, outlining and percent-encoding URLs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qor::platform::detail {

// What a byte may be in a URL (RFC 3986), as bits. A byte outside ASCII has none of them.
namespace urlclass {
inline constexpr std::uint16_t alpha = 1u << 0;
inline constexpr std::uint16_t digit = 1u << 1;
inline constexpr std::uint16_t hex = 1u << 2;
// ALPHA DIGIT - . _ ~
inline constexpr std::uint16_t unreserved = 1u << 3;
// ! $ & ' ( ) * + , ; =
inline constexpr std::uint16_t subDelim = 1u << 4;
// ALPHA DIGIT + - .
inline constexpr std::uint16_t scheme = 1u << 5;
// What each part holds as it stands (besides "%HH"): a user and password, a registered host name, a path, a
// query or fragment.
inline constexpr std::uint16_t userinfo = 1u << 6;
inline constexpr std::uint16_t regName = 1u << 7;
inline constexpr std::uint16_t path = 1u << 8;
inline constexpr std::uint16_t queryOrFragment = 1u << 9;
// ALPHA DIGIT . -: the plain host names read without libcurl.
inline constexpr std::uint16_t hostName = 1u << 10;
// Hex digits, "x", "X" and ".": a host of only these may be an IPv4 address in a form libcurl normalises.
inline constexpr std::uint16_t numericHost = 1u << 11;
// "/", "?" and "#" end an authority; these and ":" end a first segment (":" there ends a scheme).
inline constexpr std::uint16_t authorityEnd = 1u << 12;
inline constexpr std::uint16_t schemeEnd = 1u << 13;
}  // namespace urlclass

inline constexpr std::array<std::uint16_t, 256> kURLCharacterClasses = [] {
    std::array<std::uint16_t, 256> table{};
    const auto mark = [&table](std::string_view chars, std::uint16_t bits) {
        for (const char c : chars) table[static_cast<unsigned char>(c)] |= bits;
    };
    using namespace urlclass;
    constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr std::string_view kDigits = "0123456789";
    constexpr std::uint16_t kEveryPart = userinfo | regName | path | queryOrFragment;
    for (const std::string_view letters : {kLower, kUpper}) mark(letters, alpha | scheme | hostName | unreserved);
    mark(kDigits, digit | hex | scheme | hostName | numericHost | unreserved);
    mark("abcdefABCDEF", hex | numericHost);
    mark("xX.", numericHost);
    mark("-._~", unreserved);
    mark("+-.", scheme);
    mark(".-", hostName);
    mark("!$&'()*+,;=", subDelim);
    for (std::size_t c = 0; c < table.size(); ++c) {
        if ((table[c] & (unreserved | subDelim)) != 0) table[c] |= kEveryPart;
    }
    mark(":", userinfo | path | queryOrFragment | schemeEnd);
    mark("@/", path | queryOrFragment);
    mark("?", queryOrFragment);
    mark("/?#", authorityEnd | schemeEnd);
    return table;
}();

inline bool hasURLClass(char c, std::uint16_t bits) {
    return (kURLCharacterClasses[static_cast<unsigned char>(c)] & bits) != 0;
}

// The first position from `from` whose character has one of `bits`; text.size() where none has.
inline std::size_t findURLClass(std::string_view text, std::size_t from, std::uint16_t bits) {
    while (from < text.size() && !hasURLClass(text[from], bits)) ++from;
    return from;
}

}  // namespace qor::platform::detail
