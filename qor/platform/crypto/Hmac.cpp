#include "qor/platform/crypto/Hmac.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace qor::platform {

Bytes Hmac::sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Bytes out(32);
    std::size_t written = 0;
    // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static const std::uint8_t kNoKey = 0;
    const std::uint8_t* keyData = key.empty() ? &kNoKey : key.data();
    const std::uint8_t* input = data.empty() ? &kNoKey : data.data();
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyData, key.size(), input, data.size(), out.data(),
                  out.size(), &written) == nullptr) {
        // Only a broken library or exhausted memory gets here.
        std::fputs("HMAC-SHA256 failed\n", stderr);
        std::abort();
    }
    out.resize(written);
    return out;
}

Bytes Hmac::sha256(std::string_view key, std::string_view data) {
    return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                  std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace qor::platform
