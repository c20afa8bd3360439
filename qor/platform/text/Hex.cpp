/*
 * Turns bytes into hex digits and back; the lower and upper case forms share one encoder and
 * differ in the digit table they pass, while decoding goes through digitValue, which reports a bad
 * character as -1.
 */
#include "qor/platform/text/Hex.h"

namespace qor::platform {

namespace {

std::string encode(const std::uint8_t* data, std::size_t size, const char* digits) {
    std::string out;
    out.resize(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half comes first: 0xA5 takes entries 10 and 5 of the table, giving "a5" or
        // "A5".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return out;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hexLower(const std::uint8_t* data, std::size_t size) { return encode(data, size, "0123456789abcdef"); }
std::string hexLower(const Bytes& bytes) { return hexLower(bytes.data(), bytes.size()); }
std::string hexUpper(const std::uint8_t* data, std::size_t size) { return encode(data, size, "0123456789ABCDEF"); }
std::string hexUpper(const Bytes& bytes) { return hexUpper(bytes.data(), bytes.size()); }

std::optional<Bytes> hexDecode(std::string_view text) {
    // An odd length must fail here, since the halved size below would drop the last digit.
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = digitValue(text[2 * i]);
        const int lo = digitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return out;
}

}  // namespace qor::platform
