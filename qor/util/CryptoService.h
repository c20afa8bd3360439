// Internal: turns an auction price into the encrypted text tracking URLs carry.
#pragma once

#include <optional>
#include <string>

#include "qor/platform/decimal/Decimal.h"

namespace qor {

// Turns an auction price into the encrypted text that tracking URLs carry.
class CryptoService {
public:
    virtual ~CryptoService() = default;

    // Nothing when there is no price or it cannot be encrypted; never fails otherwise.
    virtual std::optional<std::string> encryptAuctionPrice(const std::optional<platform::Decimal>& price) const = 0;
};

}  // namespace qor
