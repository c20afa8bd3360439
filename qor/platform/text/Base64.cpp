/*
 * Converts bytes to Base64 text and back in the standard and URL-safe alphabets. Both encoders
 * share encode(), which takes the alphabet and whether to pad. Both decoders first apply their own
 * padding rule, then strip the padding and pass the rest to decodeUnpadded() with the table for
 * their alphabet. Bad input gives no value, while empty text decodes to empty bytes.
 */
#include "qor/platform/text/Base64.h"

#include <array>

namespace qor::platform {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const std::uint8_t* data, std::size_t size, const char* alphabet, bool pad) {
    std::string out;
    // Four characters for each group of three bytes, a partial group counted whole: 4 bytes give 6
    // / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = size - i;
    // One byte fills two characters, the second with four zero bits at its end: 0x4D gives indices
    // 19 and 16, "TQ", then "==" if padded.
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{data[i]} << 16;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        if (pad) out.push_back('=');
    }
    return out;
}

using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable makeTable(const char* alphabet) {
    DecodeTable table{};
    // Zero is the value of 'A', so characters outside the alphabet need a negative mark.
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr DecodeTable kStandardTable = makeTable(kStandard);
constexpr DecodeTable kUrlSafeTable = makeTable(kUrlSafe);

// Decodes unpadded text whose length modulo 4 is not 1.
std::optional<Bytes> decodeUnpadded(std::string_view text, const DecodeTable& table) {
    // A single leftover character carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const std::int8_t value = table[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        // Older bits may shift out of the top; only the lowest `bits` are still unread, and those
        // never exceed 14. For "TQ", 12 bits are in after two characters, 0x4D0, and shifting by
        // the remaining 4 gives 0x4D.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string_view withoutPadding(std::string_view text, std::size_t padding) {
    return text.substr(0, text.size() - padding);
}

std::size_t trailingPadding(std::string_view text) {
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    return padding;
}

}  // namespace

std::string base64Encode(const std::uint8_t* data, std::size_t size) { return encode(data, size, kStandard, true); }
std::string base64Encode(const Bytes& bytes) { return base64Encode(bytes.data(), bytes.size()); }
std::string base64Encode(std::string_view bytes) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Padding is required here: "TQ==" passes and "TQ" does not.
    if (text.size() % 4 != 0) return std::nullopt;
    const std::size_t padding = trailingPadding(text);
    if (padding > 2) return std::nullopt;
    return decodeUnpadded(withoutPadding(text, padding), kStandardTable);
}

std::string base64UrlEncode(const std::uint8_t* data, std::size_t size) { return encode(data, size, kUrlSafe, false); }
std::string base64UrlEncode(const Bytes& bytes) { return base64UrlEncode(bytes.data(), bytes.size()); }
std::string base64UrlEncode(std::string_view bytes) {
    return base64UrlEncode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<Bytes> base64UrlDecode(std::string_view text) {
    const std::size_t padding = trailingPadding(text);
    // Padding is optional here but must be complete if present: "TQ" and "TQ==" pass, "TQ=" does
    // not. An '=' before the end is rejected by the table.
    if (padding > 0 && (text.size() % 4 != 0 || padding > 2)) return std::nullopt;
    return decodeUnpadded(withoutPadding(text, padding), kUrlSafeTable);
}

}  // namespace qor::platform
