// Internal: the SDK's symmetric encryption and its SHA-256 digest text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qor/diagnostics/Result.h"
#include "qor/platform/Bytes.h"

namespace qor {

// The SDK's symmetric encryption and its SHA-256 text digest. Texts are used as their UTF-8 bytes as given.
//
// - ECB: AES-128/192/256 (by the key's byte count) with PKCS#7 padding, written as URL-safe Base64 without
//   padding. The auction price in tracking URLs travels in this form.
// - CBC: AES-128 with PKCS#7 padding under a key derived from a master key and a key text, a fresh random
//   16-byte vector in front of the cipher text, the whole in standard Base64. There is no integrity check: a
//   wrong key shows as a cipher failure, as bytes that are not UTF-8 or, rarely, as a wrong text.
//
// Nothing here logs or keeps state; failures come back as QORError values with module crypto.
class AESUtils {
public:
    AESUtils() = delete;

    static Result<std::string> encryptECBPKCS5(std::string_view plaintext, std::string_view key);
    // Rewrites standard Base64 into the URL-safe form: "+" to "-", "/" to "_", every "=" removed. Validates nothing.
    static std::string toBase64URLSafe(std::string_view text);

    static Result<std::string> encryptCBCPKCS7WithRandomIV(std::string_view plaintext, std::string_view key,
                                                           std::string_view masterKey);
    static Result<std::string> decryptCBCPKCS7WithPrependedIV(std::string_view payload, std::string_view key,
                                                              std::string_view masterKey);

    // SHA-256 of the text in standard Base64 with padding (always 44 characters).
    static std::string sha256Base64(std::string_view text);

    // The CBC key: the first 16 bytes of SHA-256 over the master key immediately followed by the key text.
    static platform::Bytes deriveAESKey(std::string_view masterKey, std::string_view key);
    static platform::Bytes sha256Data(std::span<const std::uint8_t> data);

    enum class Direction { encrypt, decrypt };
    // One CBC pass with PKCS#7 padding; `operation` names the caller in the error.
    static Result<platform::Bytes> aesCryptCBC(Direction direction, std::span<const std::uint8_t> input,
                                               std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                               std::string_view operation);
};

}  // namespace qor
