// Internal: encrypts auction prices with the configuration's AES key.
#pragma once

#include <optional>
#include <string>

#include "qor/util/CryptoService.h"

namespace qor {

// Encrypts the price's canonical decimal text ("100.5", "100", "-0.25") with AES-ECB under the configuration's
// AES key, written as URL-safe Base64 without padding. An empty key turns encryption off silently; a key that is
// not 16, 24 or 32 UTF-8 bytes gives no result and one error line. Immutable, so any thread may use it.
class DefaultCryptoService final : public CryptoService {
public:
    // Stored as given; nothing is checked here.
    explicit DefaultCryptoService(std::string aesKey) : aesKey_(std::move(aesKey)) {}

    const std::string& aesKey() const { return aesKey_; }

    std::optional<std::string> encryptAuctionPrice(const std::optional<platform::Decimal>& price) const override;

private:
    std::string aesKey_;
};

}  // namespace qor
