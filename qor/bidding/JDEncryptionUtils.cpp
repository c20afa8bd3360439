/*
 * Turns bidding bytes or text into Base64 and back, where decoding reduces an absent text and a
 * refused one to the same empty result plus one error line.
 */
#include "qor/bidding/JDEncryptionUtils.h"

#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/Base64.h"

namespace qor {

std::string JDEncryptionUtils::encryptBiddingData(std::span<const std::uint8_t> data, std::int64_t) {
    return platform::base64Encode(data.data(), data.size());
}

std::string JDEncryptionUtils::encryptBiddingData(std::string_view buffer, std::int64_t) {
    return platform::base64Encode(buffer);
}

platform::Bytes JDEncryptionUtils::decryptBiddingData(std::optional<std::string_view> text, std::int64_t) {
    // An absent text skips the decoder and joins ill-formed text in the one error branch below.
    std::optional<platform::Bytes> decoded = text ? platform::base64Decode(*text) : std::nullopt;
    if (!decoded) {
        QORLogger::shared().log(QORLogLevel::error, "Failed to decrypt JD bidding data", QORErrorModule::sdk,
                                "jdEncryption");
        return {};
    }
    return std::move(*decoded);
}

}  // namespace qor
