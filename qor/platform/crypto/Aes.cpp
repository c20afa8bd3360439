/*
 * Runs AES encryption and decryption in ECB and CBC mode through OpenSSL's EVP interface. The four
 * public methods only pick a mode and a direction; run() does the work for them. It checks the
 * lengths of key, vector and input, sets up a context, feeds the input in one update and lets the
 * final step add or check the padding. A failure comes back as a CryptoError in the result, and no
 * state is kept between calls.
 */
#include "qor/platform/crypto/Aes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <string>

namespace qor::platform {
namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

enum class Mode { ecb, cbc };
enum class Direction { encrypt, decrypt };

CryptoError makeError(CryptoError::Code code, int status, std::string message) {
    return CryptoError{code, status, std::move(message)};
}

// The key length alone selects the variant, so 24 bytes in CBC mode give EVP_aes_192_cbc(). Any
// other length yields null, which run() must test before it uses the cipher.
const EVP_CIPHER* cipherFor(Mode mode, std::size_t keyLength) {
    switch (keyLength) {
        case 16: return mode == Mode::ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
        case 24: return mode == Mode::ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
        case 32: return mode == Mode::ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
        default: return nullptr;
    }
}

CryptoResult<Bytes> run(Mode mode, Direction direction, std::span<const std::uint8_t> key,
                        std::span<const std::uint8_t> iv, std::span<const std::uint8_t> input) {
    const EVP_CIPHER* cipher = cipherFor(mode, key.size());
    if (cipher == nullptr) {
        return std::unexpected(makeError(CryptoError::Code::invalidKeyLength, CryptoError::kParamError,
                                         "AES key must be 16, 24 or 32 bytes, got " + std::to_string(key.size())));
    }
    if (mode == Mode::cbc && iv.size() != Aes::kBlockSize) {
        return std::unexpected(
            makeError(CryptoError::Code::invalidIVLength, CryptoError::kParamError,
                      "AES-CBC initialisation vector must be 16 bytes, got " + std::to_string(iv.size())));
    }
    // Encryption takes an empty input too, but padded cipher text has at least one block, so 0 or
    // 17 bytes are refused here. With the length settled, a failing final step can be put down to
    // the padding.
    if (direction == Direction::decrypt && (input.empty() || input.size() % Aes::kBlockSize != 0)) {
        return std::unexpected(
            makeError(CryptoError::Code::invalidInputLength, CryptoError::kAlignmentError,
                      "AES cipher text must be a non-empty multiple of 16 bytes, got " + std::to_string(input.size())));
    }
    // EVP counts lengths in int; one call never takes more than that.
    if (input.size() > static_cast<std::size_t>(INT_MAX) - Aes::kBlockSize) {
        return std::unexpected(
            makeError(CryptoError::Code::invalidInputLength, CryptoError::kParamError, "AES input too large"));
    }

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return std::unexpected(makeError(CryptoError::Code::internalFailure, CryptoError::kMemoryFailure,
                                         "cannot allocate a cipher context"));
    }
    const int encrypting = direction == Direction::encrypt ? 1 : 0;
    // ECB passes null because it takes no vector. OpenSSL reads the CBC vector through a bare
    // pointer, so its length has to be checked before this call.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), mode == Mode::cbc ? iv.data() : nullptr,
                          encrypting) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) {
        return std::unexpected(makeError(CryptoError::Code::internalFailure, CryptoError::kMemoryFailure,
                                         "cannot initialise the AES cipher"));
    }

    // One spare block leaves room for the padding: 20 bytes of plain text get a 36-byte buffer,
    // the update writes 16, the final step 16 more, and the resize below trims the result to 32.
    Bytes output(input.size() + Aes::kBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) != 1) {
        // The buffer may hold decrypted text, so it is wiped before the return frees it;
        // OPENSSL_cleanse is not optimised away as a plain memset could be.
        OPENSSL_cleanse(output.data(), output.size());
        return std::unexpected(
            makeError(CryptoError::Code::internalFailure, CryptoError::kMemoryFailure, "AES update failed"));
    }
    int finalWritten = 0;
    // The final output must land right behind what the update wrote. When decrypting, the update
    // holds back the last block until its padding can be checked, so a 16-byte input has written 0
    // at this point.
    if (EVP_CipherFinal_ex(ctx.get(), output.data() + written, &finalWritten) != 1) {
        // The only way the final step fails on a whole number of blocks is a padding that does not check out.
        OPENSSL_cleanse(output.data(), output.size());
        if (direction == Direction::decrypt) {
            return std::unexpected(makeError(CryptoError::Code::badPadding, CryptoError::kDecodeError,
                                             "AES decryption failed: bad padding (wrong key or damaged data)"));
        }
        return std::unexpected(
            makeError(CryptoError::Code::internalFailure, CryptoError::kMemoryFailure, "AES final step failed"));
    }
    output.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
    return output;
}

}  // namespace

CryptoResult<Bytes> Aes::encryptECB(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    return run(Mode::ecb, Direction::encrypt, key, {}, plaintext);
}

CryptoResult<Bytes> Aes::decryptECB(std::span<const std::uint8_t> key, std::span<const std::uint8_t> ciphertext) {
    return run(Mode::ecb, Direction::decrypt, key, {}, ciphertext);
}

CryptoResult<Bytes> Aes::encryptCBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                    std::span<const std::uint8_t> plaintext) {
    return run(Mode::cbc, Direction::encrypt, key, iv, plaintext);
}

CryptoResult<Bytes> Aes::decryptCBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                    std::span<const std::uint8_t> ciphertext) {
    return run(Mode::cbc, Direction::decrypt, key, iv, ciphertext);
}

}  // namespace qor::platform
