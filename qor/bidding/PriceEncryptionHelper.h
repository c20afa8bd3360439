// Internal: writes the winning price, plain or encrypted, into tracking URLs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonValue.h"

namespace qor {

class BiddingResult;

// Writes the winning price into a supplier's tracking URLs and into the data that describes a win: the plain
// price for "${AUCTION_PRICE}", the price encrypted under the bidding key for "${AUCTION_PRICE_ENC}". The key is the
// running configuration's `biddingEncryptionKey` when it sets one, else the bidding key setting.
// Prices are in fen and travel as whole fen: 123.9 becomes 123. A price that is not finite or lies beyond the
// signed 64-bit range has no whole value and is written nowhere.
//
// The encryption is AES-128-ECB with PKCS#7 padding in URL-safe Base64 without "=", the form the decrypting
// peer reads; equal prices give equal texts. When it fails (an unusable key) the clear price never takes the
// encrypted price's place: the encrypted macro stays unfilled and the encrypted entries are left out. The key
// is read at each call and never logged. Stateless; any thread.
class PriceEncryptionHelper {
public:
    PriceEncryptionHelper() = delete;

    static constexpr std::string_view pricePlaceholder = "${AUCTION_PRICE}";
    static constexpr std::string_view encryptedPricePlaceholder = "${AUCTION_PRICE_ENC}";

    // The encrypted whole price; absent when the price has no whole value or the encryption fails (logged).
    static std::optional<std::string> encryptPrice(double price);

    // A copy of the ad data with both macros filled in every URL of "showMurls" and "clickMurls" (an entry that is
    // not a list of texts is removed), and "auction_price", "auction_price_encrypted" and "price_unit" ("cent")
    // stored. Encrypts once per call. Absent data gives absent (with a warning).
    static std::optional<platform::JsonObject> processAdDataWithPrice(const std::optional<platform::JsonObject>& adData,
                                                                      double price);

    // Every "${AUCTION_PRICE_ENC}" replaced by the encrypted text, then every "${AUCTION_PRICE}" by the plain one;
    // an absent encrypted text leaves its macro as it is. Absent URL gives absent; an empty one comes back empty.
    static std::optional<std::string> replacePricePlaceholders(std::optional<std::string_view> url,
                                                               std::string_view plainPrice,
                                                               std::optional<std::string_view> encryptedPrice);

    // True exactly when the price encrypts (now, under the current key) to `expected`.
    static bool validateEncryption(double price, std::optional<std::string_view> expected);

    // "platform", "auction_price", "auction_price_encrypted", "price_unit", "response_time", "bid_timestamp" and
    // the result's extras under "ext_<key>"; empty without a result or supplier.
    static platform::JsonObject createBiddingExtensionData(const std::shared_ptr<BiddingResult>& result);

    // "99分" below 100 fen, else yuan with two decimals: "123.45元".
    static std::string formatPrice(double price);
};

}  // namespace qor
