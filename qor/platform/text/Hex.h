// Internal: hex texts of bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::platform {

// Two hex digits per byte, most significant first, no separators.
std::string hexLower(const std::uint8_t* data, std::size_t size);
std::string hexLower(const Bytes& bytes);
std::string hexUpper(const std::uint8_t* data, std::size_t size);
std::string hexUpper(const Bytes& bytes);

// An even number of hex digits in either case, nothing else.
std::optional<Bytes> hexDecode(std::string_view text);

}  // namespace qor::platform
