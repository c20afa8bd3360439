// Internal: standard Base64 coding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::platform {

// Standard alphabet ("+", "/") with "=" padding and no line breaks.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
std::string base64Encode(const Bytes& bytes);
std::string base64Encode(std::string_view bytes);

// Strict standard decoding: only the standard alphabet, a length that is a multiple of four, and at most two "="
// at the very end. White space, line breaks, missing or misplaced padding and URL-safe characters are refused.
// Unused low bits of the last character are not checked.
std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string base64UrlEncode(const std::uint8_t* data, std::size_t size);
std::string base64UrlEncode(const Bytes& bytes);
std::string base64UrlEncode(std::string_view bytes);

// URL-safe decoding; the padding may be left out or given in full, nothing else is accepted.
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace qor::platform
