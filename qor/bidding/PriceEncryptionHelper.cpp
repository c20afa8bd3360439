/*
 * Turns a winning price into whole fen, encrypts its decimal text and puts both forms into
 * tracking URLs and into JSON that describes the win. Those paths cut the price with
 * truncatedInt64 and then go through priceEncryptionEncrypt, the one place that reads the key and
 * logs a failure; either step can give nullopt, and the entry is then omitted or the macro left.
 * Ad data is copied, not changed, and its URLs are filled by a single-pass scan, whereas
 * replacePricePlaceholders takes ready texts and makes separate passes.
 */
#include "qor/bidding/PriceEncryptionHelper.h"

#include <algorithm>
#include <cstdint>

#include "qor/base/QORSettings.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/AESUtils.h"
#include "qor/util/TimeUtils.h"

namespace qor {

namespace {

constexpr std::string_view kPriceEncryptionOperation = "priceEncryption";

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again and the loop ends. The searched text must not be empty, as an empty one is
// found at every position.
void priceEncryptionReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The URL with every "${AUCTION_PRICE_ENC}" replaced by the encrypted text (left as it is without one) and every
// "${AUCTION_PRICE}" by the plain text, in one pass: neither replacement can make a macro of the other's text.
std::string priceEncryptionFilled(std::string_view url, std::string_view plain,
                                  const std::optional<std::string>& encrypted) {
    // The shared beginning of both macros, without a closing brace, lets one search find either.
    constexpr std::string_view stem = "${AUCTION_PRICE";
    std::string out;
    out.reserve(url.size() + 32);
    std::size_t from = 0;
    for (std::size_t at = url.find(stem); at != std::string_view::npos; at = url.find(stem, from)) {
        out.append(url, from, at - from);
        const std::string_view rest = url.substr(at);
        if (rest.starts_with(PriceEncryptionHelper::encryptedPricePlaceholder)) {
            out.append(encrypted ? std::string_view(*encrypted) : PriceEncryptionHelper::encryptedPricePlaceholder);
            from = at + PriceEncryptionHelper::encryptedPricePlaceholder.size();
        } else if (rest.starts_with(PriceEncryptionHelper::pricePlaceholder)) {
            out.append(plain);
            from = at + PriceEncryptionHelper::pricePlaceholder.size();
        } else {
            // Neither macro, for example ${AUCTION_PRICE_X}: the stem is copied and the scan goes
            // on behind it, so the rest follows as ordinary text.
            out.append(stem);
            from = at + stem.size();
        }
    }
    // Copies what follows the last match. With plain 123 and no encrypted text,
    // p=${AUCTION_PRICE}&e=${AUCTION_PRICE_ENC} becomes p=123&e=${AUCTION_PRICE_ENC}.
    out.append(url, from);
    return out;
}

std::optional<std::string> priceEncryptionEncrypt(std::int64_t price) {
    const std::string text = std::to_string(price);
    auto encrypted = AESUtils::encryptECBPKCS5(text, QORSettings::effectiveBiddingEncryptionKey());
    if (encrypted) return std::move(*encrypted);
    QORLogger::shared().log(QORLogLevel::error, "failed to encrypt bidding price price=" + text, QORErrorModule::crypto,
                            std::string(kPriceEncryptionOperation));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> PriceEncryptionHelper::encryptPrice(double price) {
    const std::optional<std::int64_t> whole = platform::text::truncatedInt64(price);
    // A price without a whole value returns here with no log line, unlike a failed encryption,
    // which the helper logs as an error.
    if (!whole) return std::nullopt;
    return priceEncryptionEncrypt(*whole);
}

std::optional<platform::JsonObject> PriceEncryptionHelper::processAdDataWithPrice(
    const std::optional<platform::JsonObject>& adData, double price) {
    if (!adData) {
        QORLogger::shared().log(QORLogLevel::warning, "advData is nil", QORErrorModule::sdk,
                                std::string(kPriceEncryptionOperation));
        return std::nullopt;
    }
    const std::optional<std::int64_t> whole = platform::text::truncatedInt64(price);
    // This does not end the call: the copy is still returned, with its URLs unfilled and the price
    // entries it came with unchanged.
    if (!whole) {
        QORLogger::shared().log(QORLogLevel::warning, "bidding price has no whole value, macros left unfilled",
                                QORErrorModule::sdk, std::string(kPriceEncryptionOperation));
    }
    const std::string plain = whole ? std::to_string(*whole) : std::string();
    // One encryption serves all the URLs and the stored entry.
    const std::optional<std::string> encrypted = whole ? priceEncryptionEncrypt(*whole) : std::nullopt;

    // Built entry by entry, so each URL is copied once, already filled.
    platform::JsonObject out;
    for (const auto& [key, value] : *adData) {
        if (key != "showMurls" && key != "clickMurls") {
            out.set(key, value);
            continue;
        }
        const platform::JsonArray* urls = value.ifArray();
        // An empty list passes, since all_of holds for no elements, and is kept as an empty list.
        // The test comes before the check for a whole price, so a malformed entry is dropped
        // either way.
        const bool texts = urls != nullptr && std::ranges::all_of(*urls, &platform::JsonValue::isString);
        if (!texts) continue;
        if (!whole) {
            out.set(key, value);
            continue;
        }
        platform::JsonArray filled;
        filled.reserve(urls->size());
        for (const platform::JsonValue& url : *urls) {
            // The dereference relies on the all_of test above, which let only strings through.
            filled.emplace_back(priceEncryptionFilled(*url.ifString(), plain, encrypted));
        }
        out.set(key, std::move(filled));
    }
    if (whole) {
        // Set after the loop, so the new values replace entries of the same names copied from the
        // ad data.
        out.set("auction_price", *whole);
        if (encrypted) {
            out.set("auction_price_encrypted", *encrypted);
        } else {
            // A value from an earlier price must not stand beside the new one.
            out.erase("auction_price_encrypted");
        }
        out.set("price_unit", "cent");
    }
    return out;
}

std::optional<std::string> PriceEncryptionHelper::replacePricePlaceholders(
    std::optional<std::string_view> url, std::string_view plainPrice, std::optional<std::string_view> encryptedPrice) {
    if (!url) return std::nullopt;
    std::string out(*url);
    if (out.empty()) return out;
    // ${AUCTION_PRICE} with its closing brace is not part of ${AUCTION_PRICE_ENC}, so an encrypted
    // macro left in place here survives the next pass.
    if (encryptedPrice) priceEncryptionReplaceAll(out, encryptedPricePlaceholder, *encryptedPrice);
    priceEncryptionReplaceAll(out, pricePlaceholder, plainPrice);
    return out;
}

bool PriceEncryptionHelper::validateEncryption(double price, std::optional<std::string_view> expected) {
    if (!expected) return false;
    // Encrypts again and compares the texts, so 123.9 and 123 match the same expected text. A
    // price without a whole value or a failed encryption gives false.
    const std::optional<std::string> encrypted = encryptPrice(price);
    return encrypted && *encrypted == *expected;
}

platform::JsonObject PriceEncryptionHelper::createBiddingExtensionData(const std::shared_ptr<BiddingResult>& result) {
    platform::JsonObject out;
    if (!result || !result->supplier) return out;
    out.set("platform", result->supplier->getTag());
    // Without a whole price both price entries are left out, while the unit and the remaining
    // entries are still written.
    if (const std::optional<std::int64_t> whole = platform::text::truncatedInt64(result->winningPrice)) {
        out.set("auction_price", *whole);
        if (std::optional<std::string> encrypted = priceEncryptionEncrypt(*whole)) {
            out.set("auction_price_encrypted", std::move(*encrypted));
        }
    }
    out.set("price_unit", "cent");
    out.set("response_time", result->responseTime);
    out.set("bid_timestamp", TimeUtils::millisecondsTimestamp());
    // The prefix keeps extras apart from the entries above: an extra named platform becomes
    // ext_platform and leaves the supplier's tag in place.
    for (const auto& [key, value] : result->extraData) out.set("ext_" + key, value);
    return out;
}

std::string PriceEncryptionHelper::formatPrice(double price) {
    // The price is not cut to whole fen here; the format rounds it. 99 takes this branch, 100
    // gives "1.00元", and negative amounts stay in fen whatever their size.
    if (price < 100) return platform::text::formatC("%.0f分", price);
    return platform::text::formatC("%.2f元", price / 100);
}

}  // namespace qor
