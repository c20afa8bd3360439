/*
 * Fills caller buffers or new byte vectors with the output of RAND_bytes; bytes allocates and
 * hands the work to fill, and a failing generator comes back as a CryptoError instead of partial
 * data.
 */
#include "qor/platform/crypto/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace qor::platform {

CryptoResult<void> SecureRandom::fill(std::span<std::uint8_t> out) {
    std::size_t offset = 0;
    while (offset < out.size()) {
        // RAND_bytes takes an int length, so a buffer above INT_MAX bytes needs several calls; an
        // empty one needs none and succeeds.
        const std::size_t chunk = std::min<std::size_t>(out.size() - offset, INT_MAX);
        if (RAND_bytes(out.data() + offset, static_cast<int>(chunk)) != 1) {
            ERR_clear_error();
            // Wipes the chunks already written too, so a failed call leaves no half-random buffer.
            OPENSSL_cleanse(out.data(), out.size());
            return std::unexpected(CryptoError{CryptoError::Code::randomSourceFailure, CryptoError::kRandomFailure,
                                               "the secure random source failed"});
        }
        offset += chunk;
    }
    return {};
}

CryptoResult<Bytes> SecureRandom::bytes(std::size_t count) {
    Bytes out(count);
    if (auto filled = fill(out); !filled) return std::unexpected(filled.error());
    return out;
}

}  // namespace qor::platform
