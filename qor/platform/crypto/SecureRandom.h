// Internal: bytes from the system's secure random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qor/platform/Bytes.h"
#include "qor/platform/crypto/CryptoError.h"

namespace qor::platform {

// Bytes from the operating system's cryptographically secure generator (through OpenSSL's DRBG), for keys and
// initialisation vectors.
class SecureRandom {
public:
    static CryptoResult<Bytes> bytes(std::size_t count);
    static CryptoResult<void> fill(std::span<std::uint8_t> out);
};

}  // namespace qor::platform
