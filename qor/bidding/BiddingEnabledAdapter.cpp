/*
 * Gives supplier adapters their neutral defaults, their readers for loosely typed maps and their
 * debug lines. The price check goes through the virtual extractPriceInfo, so a subclass that
 * overrides this one method also changes hasValidBiddingPrice. Both map readers share one lookup
 * that folds a missing map, key or entry into a null pointer. The log helpers all write through
 * logDebug under the class tag.
 */
#include "qor/bidding/BiddingEnabledAdapter.h"

#include <cmath>
#include <cstdint>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/BiddingValues.h"
#include "qor/bidding/PriceInfo.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/platform/text/NumberText.h"
#include "qor/util/TimeUtils.h"
#include "qor/util/ValueText.h"

namespace qor {

namespace text = platform::text;

namespace {

// Passes no module, so the lines appear under the general one.
void logDebug(std::string message) {
    QORLogger::shared().log(QORLogLevel::debug, std::move(message), std::nullopt,
                            std::string(BiddingEnabledAdapter::TAG));
}

// The pointer returned is borrowed from the map and must not outlive it.
const platform::JsonValue* entry(const platform::JsonObject* map, std::optional<std::string_view> key) {
    if (map == nullptr || !key) return nullptr;
    return map->find(*key);
}

}  // namespace

// The ad is ignored, whatever it holds; each call makes a new record with its own timestamp.
std::shared_ptr<PriceInfo> BiddingEnabledAdapter::extractPriceInfo(const platform::JsonValue&) {
    return std::make_shared<PriceInfo>(0, 0, "分", "CNY", TimeUtils::millisecondsTimestamp());
}

// An override may return null, which counts as no valid price.
bool BiddingEnabledAdapter::hasValidBiddingPrice(const platform::JsonValue& ad) {
    const std::shared_ptr<PriceInfo> price = extractPriceInfo(ad);
    return price != nullptr && price->hasValidPrice();
}

void BiddingEnabledAdapter::executeExposure(const std::shared_ptr<AdInfo>&, const std::shared_ptr<BiddingResult>&) {}

std::string BiddingEnabledAdapter::getAdSourceName() { return "unknown"; }

std::shared_ptr<PriceInfo> BiddingEnabledAdapter::createPriceInfo(double advertiserPrice, double strategyPrice) {
    auto price =
        std::make_shared<PriceInfo>(advertiserPrice, strategyPrice, "分", "CNY", TimeUtils::millisecondsTimestamp());
    logDebug("Created price info - advertiser: " + text::doubleDescription(advertiserPrice) +
             ", strategy: " + text::doubleDescription(strategyPrice));
    return price;
}

// NaN fails the first comparison, and the finiteness check then removes positive infinity.
bool BiddingEnabledAdapter::isValidPrice(double price) { return price > 0 && std::isfinite(price); }

double BiddingEnabledAdapter::getDoubleFromMap(const platform::JsonObject* map, std::optional<std::string_view> key,
                                               double defaultValue) {
    const platform::JsonValue* value = entry(map, key);
    if (value == nullptr) return defaultValue;
    // A text is settled here: "12.5" gives 12.5, while "abc" gives the default and never reaches
    // numberReading.
    if (const std::string* raw = value->ifString()) return text::parseDouble(*raw).value_or(defaultValue);
    return bidding_values::numberReading(*value).value_or(defaultValue);
}

std::string BiddingEnabledAdapter::getStringFromMap(const platform::JsonObject* map,
                                                    std::optional<std::string_view> key, std::string defaultValue) {
    const platform::JsonValue* value = entry(map, key);
    if (value == nullptr) return defaultValue;
    // The default covers just a missing entry. An array that is present is described as text,
    // where getDoubleFromMap would fall back to its default.
    return describeValue(*value);
}

void BiddingEnabledAdapter::logPriceExtraction(std::string_view source, double advertiserPrice, double strategyPrice) {
    logDebug("Price extracted from " + std::string(source) + " - advertiser: " +
             text::formatC("%.2f", advertiserPrice) + ", strategy: " + text::formatC("%.2f", strategyPrice));
}

// With owner price 0, strategy price 250 and winning price 300.7 the line shows 250.00; with
// strategy price 0 as well it shows 300.00. A null result shows 0.00.
void BiddingEnabledAdapter::logExposureExecution(const std::shared_ptr<AdInfo>& adInfo,
                                                 const std::shared_ptr<BiddingResult>& result) {
    std::int64_t price = 0;
    if (result) {
        if (result->adOwnerPrice >= 1) {
            price = result->adOwnerPrice;
        } else if (result->strategyPrice >= 1) {
            price = result->strategyPrice;
        } else {
            price = text::saturatingInt64(result->winningPrice);
        }
    }
    // A missing ad and an ad without an id both leave the id empty in the line.
    const std::string adId = adInfo && adInfo->adId ? *adInfo->adId : std::string();
    logDebug("Executing exposure for ad: " + adId +
             ", winning price: " + text::formatC("%.2f", static_cast<double>(price)));
}

}  // namespace qor
