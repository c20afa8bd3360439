/*
 * Encrypts a price's text through AESUtils. A missing price or empty key returns before that call
 * and logs nothing; a failed encryption is logged with its description and becomes an empty
 * result.
 */
#include "qor/util/DefaultCryptoService.h"

#include "qor/diagnostics/QORLogger.h"
#include "qor/util/AESUtils.h"

namespace qor {

std::optional<std::string> DefaultCryptoService::encryptAuctionPrice(
    const std::optional<platform::Decimal>& price) const {
    if (!price || aesKey_.empty()) return std::nullopt;
    auto encrypted = AESUtils::encryptECBPKCS5(price->toString(), aesKey_);
    if (!encrypted) {
        QORLogger::shared().log(QORLogLevel::error, "Encrypt auction price failed: " + encrypted.error().description());
        return std::nullopt;
    }
    return std::move(*encrypted);
}

}  // namespace qor
