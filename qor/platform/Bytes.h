// Public: raw bytes and their conversions to text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

// Raw bytes (a body, a digest, a cipher text). Text is std::string holding UTF-8.
using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace qor::platform
