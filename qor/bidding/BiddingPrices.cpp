/*
 * Holds two independent price rules: one pass over the loaded ads that keeps the best so far, and
 * a reading of a price entry that turns each accepted form into a non-negative integer.
 */
#include "qor/bidding/BiddingPrices.h"

#include <string_view>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingValues.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace text = platform::text;

std::shared_ptr<AdInfo> selectBiddingWinner(const std::vector<std::shared_ptr<AdInfo>>& ads) {
    // Points into the caller's vector, so shared ownership is copied once, on return.
    const std::shared_ptr<AdInfo>* best = nullptr;
    double bestPrice = 0;
    auto sourceOf = [](const AdInfo& ad) { return ad.adSource ? std::string_view(*ad.adSource) : std::string_view(); };
    for (const std::shared_ptr<AdInfo>& ad : ads) {
        if (ad == nullptr) continue;
        const double price = ad->priceInfo ? ad->priceInfo->getEffectivePrice() : 0.0;
        // The null test lets a first ad priced 0 win. The strict comparisons keep the earlier ad
        // on a full tie; at 300 each, source "b" replaces "a".
        if (best == nullptr || price > bestPrice || (price == bestPrice && sourceOf(**best) < sourceOf(*ad))) {
            best = &ad;
            bestPrice = price;
        }
    }
    return best ? *best : nullptr;
}

std::int64_t parseAdDataPrice(const platform::JsonObject* adData) {
    if (adData == nullptr) return 0;
    const platform::JsonValue* value = adData->find("price");
    if (value == nullptr) return 0;
    std::int64_t price = 0;
    if (value->isInteger()) {
        price = *value->asInt64();
    } else if (const std::string* raw = value->ifString()) {
        price = text::parseInt64(text::trimmedView(*raw)).value_or(0);
    } else if (const auto number = bidding_values::numberReading(*value)) {
        price = text::saturatingInt64(*number);
    }
    // Applies to every branch, so a text of "-5" also gives 0.
    return price > 0 ? price : 0;
}

}  // namespace qor
