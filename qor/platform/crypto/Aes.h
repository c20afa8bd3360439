// Internal: AES with PKCS#7 padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qor/platform/Bytes.h"
#include "qor/platform/crypto/CryptoError.h"

namespace qor::platform {

// AES with PKCS#7 padding. The key length picks the variant: 16, 24 or 32 bytes for AES-128, -192 or -256.
// Decryption checks the padding and reports a failure as an error; it never hands back partial plain text.
class Aes {
public:
    static constexpr std::size_t kBlockSize = 16;

    static CryptoResult<Bytes> encryptECB(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);
    static CryptoResult<Bytes> decryptECB(std::span<const std::uint8_t> key, std::span<const std::uint8_t> ciphertext);

    // `iv` must be 16 bytes.
    static CryptoResult<Bytes> encryptCBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> plaintext);
    static CryptoResult<Bytes> decryptCBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> ciphertext);
};

}  // namespace qor::platform
