/*
 * Encrypts and decrypts texts with AES and reports failures as QORError values. The ECB path takes
 * the caller's key as it is, encrypts and rewrites the Base64 text to its URL-safe form. The CBC
 * paths hash two texts into a key and share aesCryptCBC for the cipher pass; one puts the random
 * vector in front of the cipher text, the other cuts it off again. Both must therefore agree on
 * the vector length and the key derivation.
 */
#include "qor/util/AESUtils.h"

#include <algorithm>
#include <cstddef>

#include "qor/platform/crypto/Aes.h"
#include "qor/platform/crypto/Digest.h"
#include "qor/platform/crypto/SecureRandom.h"
#include "qor/platform/text/Base64.h"
#include "qor/platform/text/Text.h"

namespace qor {
namespace {

// One AES block, as CBC requires. It is also the cut between vector and cipher text, so changing
// it makes existing payloads unreadable.
constexpr std::size_t kIVLength = 16;
// Selects AES-128. It must not exceed the 32 bytes SHA-256 yields.
constexpr std::size_t kDerivedKeyLength = 16;

// Copies nothing: the text must outlive the returned span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

QORError cryptoError(QORErrorCode code, std::string_view operation, std::string debugDescription) {
    return QORError(code, QORErrorContext{QORErrorModule::crypto, std::string(operation)}, std::nullopt,
                    std::move(debugDescription));
}

QORError malformedPayload() {
    return cryptoError(QORErrorCode::invalidResponseFormat, "decryptCBCPKCS7WithPrependedIV",
                       "Encrypted payload must contain a 16-byte IV and ciphertext");
}

}  // namespace

Result<std::string> AESUtils::encryptECBPKCS5(std::string_view plaintext, std::string_view key) {
    // Checked before the cipher runs, so that a bad length is reported as invalidAESKey and not as
    // a general cipher failure.
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
        return std::unexpected(
            cryptoError(QORErrorCode::invalidAESKey, "encryptECBPKCS5", "AES key length must be 16/24/32 bytes"));
    }
    const auto cipher = platform::Aes::encryptECB(bytesOf(key), bytesOf(plaintext));
    if (!cipher) {
        return std::unexpected(cryptoError(QORErrorCode::unknown, "encryptECBPKCS5",
                                           "AES encrypt failed status=" + std::to_string(cipher.error().status)));
    }
    // One 16-byte block gives 24 Base64 characters ending in "==", hence 22 after the rewriting.
    return toBase64URLSafe(platform::base64Encode(*cipher));
}

std::string AESUtils::toBase64URLSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '+') {
            out.push_back('-');
        } else if (c == '/') {
            out.push_back('_');
        } else if (c != '=') {
            out.push_back(c);
        }
    }
    return out;
}

Result<std::string> AESUtils::encryptCBCPKCS7WithRandomIV(std::string_view plaintext, std::string_view key,
                                                          std::string_view masterKey) {
    const platform::Bytes derived = deriveAESKey(masterKey, key);
    platform::Bytes iv(kIVLength);
    // A failed fill ends the call before anything is encrypted.
    if (const auto filled = platform::SecureRandom::fill(iv); !filled) {
        return std::unexpected(cryptoError(QORErrorCode::unknown, "encryptCBCPKCS7WithRandomIV",
                                           "Generate IV failed status=" + std::to_string(filled.error().status)));
    }
    auto cipher = aesCryptCBC(Direction::encrypt, bytesOf(plaintext), derived, iv, "encryptCBCPKCS7WithRandomIV");
    if (!cipher) return std::unexpected(std::move(cipher.error()));
    // An empty plaintext still pads to one block, so the smallest payload is 16 + 16 = 32 bytes.
    platform::Bytes payload(iv.size() + cipher->size());
    std::copy(iv.begin(), iv.end(), payload.begin());
    std::copy(cipher->begin(), cipher->end(), payload.begin() + static_cast<std::ptrdiff_t>(iv.size()));
    return platform::base64Encode(payload);
}

Result<std::string> AESUtils::decryptCBCPKCS7WithPrependedIV(std::string_view payload, std::string_view key,
                                                             std::string_view masterKey) {
    const auto decoded = platform::base64Decode(payload);
    // Exactly 16 bytes is refused too, as it would be a vector without cipher text. Lengths of 17
    // to 31 pass here and are left to the cipher.
    if (!decoded || decoded->size() <= kIVLength) return std::unexpected(malformedPayload());
    const platform::Bytes derived = deriveAESKey(masterKey, key);
    // Both parts are views into decoded, which must stay alive until the cipher pass is done.
    const std::span<const std::uint8_t> all(*decoded);
    auto plain = aesCryptCBC(Direction::decrypt, all.subspan(kIVLength), derived, all.first(kIVLength),
                             "decryptCBCPKCS7WithPrependedIV");
    if (!plain) return std::unexpected(std::move(plain.error()));
    std::string text(plain->begin(), plain->end());
    // A wrong key can by chance leave valid padding; this check then catches results that are not
    // text.
    if (!platform::text::isValidUtf8(text)) {
        return std::unexpected(cryptoError(QORErrorCode::invalidResponseFormat, "decryptCBCPKCS7WithPrependedIV",
                                           "Decrypted payload is not UTF-8"));
    }
    return text;
}

std::string AESUtils::sha256Base64(std::string_view text) { return platform::base64Encode(sha256Data(bytesOf(text))); }

platform::Bytes AESUtils::deriveAESKey(std::string_view masterKey, std::string_view key) {
    platform::Digest digest(platform::DigestAlgorithm::sha256);
    // The order of the two updates is part of the payload format.
    digest.update(masterKey);
    digest.update(key);
    platform::Bytes derived = digest.finish();
    derived.resize(kDerivedKeyLength);
    return derived;
}

platform::Bytes AESUtils::sha256Data(std::span<const std::uint8_t> data) { return platform::Digest::sha256(data); }

Result<platform::Bytes> AESUtils::aesCryptCBC(Direction direction, std::span<const std::uint8_t> input,
                                              std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                              std::string_view operation) {
    // The platform calls take key, vector and input, while this method takes the input first. The
    // three spans share one type, so a swap would still compile.
    auto output = direction == Direction::encrypt ? platform::Aes::encryptCBC(key, iv, input)
                                                  : platform::Aes::decryptCBC(key, iv, input);
    if (!output) {
        return std::unexpected(cryptoError(QORErrorCode::unknown, operation,
                                           "AES CBC crypt failed status=" + std::to_string(output.error().status)));
    }
    return std::move(*output);
}

}  // namespace qor
