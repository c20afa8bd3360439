// Feeds arbitrary bytes to the readers of outside bidding exchanges: the Kuaishou answer and trace context, JD
// bidding data, and (when the bytes are a JSON object) the auction-price macro filling of a supplier's ad data at
// the data's own "price" and at prices JSON cannot carry. Checks that nothing stops the program, that JD data
// read back survives a second round, and that a filled map keeps no macro and only the whole price.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzLoad.h"
#include "qor/bidding/JDEncryptionUtils.h"
#include "qor/bidding/KSBiddingUtils.h"
#include "qor/bidding/PriceEncryptionHelper.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/NumberText.h"

using qor::fuzz::check;

namespace {

using qor::platform::JsonObject;
using qor::platform::JsonValue;

void checkFilled(const JsonObject& in, double price) {
    const auto out = qor::PriceEncryptionHelper::processAdDataWithPrice(in, price);
    check(out.has_value());
    const auto whole = qor::platform::text::truncatedInt64(price);
    for (const char* key : {"showMurls", "clickMurls"}) {
        const JsonValue* urls = out->find(key);
        if (urls == nullptr) continue;
        check(urls->isArray());
        for (const JsonValue& url : *urls->ifArray()) {
            check(url.isString());
            if (!whole) continue;
            check(url.ifString()->find(qor::PriceEncryptionHelper::pricePlaceholder) == std::string::npos);
            check(url.ifString()->find(qor::PriceEncryptionHelper::encryptedPricePlaceholder) == std::string::npos);
        }
    }
    if (whole) {
        check((*out)["auction_price"].asInt64() == whole);
        check((*out)["auction_price_encrypted"].ifString() != nullptr);
    } else {
        check(!out->contains("auction_price") || (*out)["auction_price"] == in["auction_price"]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qor::fuzz::silenceLogs();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto bid = qor::KSBiddingUtils::parseBidResponse(text)) {
        (void)bid->toString();
        check(bid->isValid() == (bid->ecpm > 0 && bid->creativeId > 0));
        (void)qor::KSBiddingUtils::sendWinNoticeURL(bid->winNoticeUrl, bid->ecpm);
    }
    if (const auto context = qor::KSBiddingUtils::extractTraceContext(text)) check(!context->empty());

    const qor::platform::Bytes decoded = qor::JDEncryptionUtils::decryptBiddingData(text, 0);
    if (!decoded.empty()) {
        const std::string encoded = qor::JDEncryptionUtils::encryptBiddingData(decoded, 0);
        check(encoded.size() == text.size());
        check(qor::JDEncryptionUtils::decryptBiddingData(encoded, 0) == decoded);
    }

    auto parsed = JsonValue::parse(text);
    if (!parsed || !parsed->isObject()) return 0;
    const JsonObject& map = *parsed->ifObject();
    checkFilled(map, map["price"].asDouble().value_or(0));
    checkFilled(map, std::numeric_limits<double>::quiet_NaN());
    checkFilled(map, -1e300);
    return 0;
}
