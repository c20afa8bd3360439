// Internal: the Base64 bidding data exchanged with JD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor {

// The bidding data exchanged with JD. Despite the names nothing is encrypted: the data is standard Base64
// (with "=" padding, no line breaks) and gives no confidentiality; the integer argument is accepted for the
// platform's signature and has no effect.
class JDEncryptionUtils {
public:
    JDEncryptionUtils() = delete;

    static std::string encryptBiddingData(std::span<const std::uint8_t> data, std::int64_t unused);
    static std::string encryptBiddingData(std::string_view buffer, std::int64_t unused);
    // The decoded bytes; empty for absent or ill-formed text (strict Base64, logged as an error).
    static platform::Bytes decryptBiddingData(std::optional<std::string_view> text, std::int64_t unused);
};

}  // namespace qor
