// Internal: HMAC over SHA-256.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::platform {

// Keyed message authentication (RFC 2104) over SHA-256, as used to sign requests.
class Hmac {
public:
    static Bytes sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
    static Bytes sha256(std::string_view key, std::string_view data);
};

}  // namespace qor::platform
