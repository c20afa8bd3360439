/*
 * Turns ad data already stored on a supplier into a bidding result, without making a request. Both
 * bidding entry points go through extractApiBiddingPrice, which refuses with an "error" extra or
 * accepts and writes the price back to the supplier. The win and loss notices then change that
 * same supplier entry, while notifyLoss only logs. The static readers answer price and validity
 * questions from the same data and change nothing.
 */
#include "qor/bidding/APIBiddingAdapter.h"

#include <string_view>
#include <utility>

#include "qor/bidding/APIAdDataReader.h"
#include "qor/bidding/BiddingPrices.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/strategy/SdkSupplier.h"

namespace qor {

namespace {

constexpr std::string_view kAPIBiddingOperation = "apiBidding";

void apiBiddingLog(QORLogLevel level, std::string message) {
    QORLogger::shared().log(level, std::move(message), QORErrorModule::sdk, std::string(kAPIBiddingOperation));
}

// For logs and extras only; validity checks use adIdOf, whose empty text still marks a missing id.
std::string apiBiddingAdIdOrUnknown(const platform::JsonObject* adData) {
    std::string id = APIBiddingAdapter::adIdOf(adData);
    return id.empty() ? std::string("unknown") : id;
}

// Returns a pointer into the supplier's own entry, so the supplier must stay alive and keep its
// data while the pointer is in use.
const platform::JsonObject* apiBiddingAdData(const std::shared_ptr<SdkSupplier>& supplier) {
    if (!supplier || !supplier->getAdvJsonData()) return nullptr;
    return &*supplier->getAdvJsonData();
}

}  // namespace

std::string APIBiddingAdapter::adIdOf(const platform::JsonObject* adData) {
    if (adData == nullptr) return {};
    const platform::JsonValue* us = adData->find("us");
    // A flag is no ad id, although the ad-data reader reads it as a digit.
    if (us == nullptr || us->isBool()) return {};
    // The text is not trimmed, so an id of blanks counts as non-empty.
    return APIAdDataReader::readText(us).value_or(std::string());
}

std::shared_ptr<BiddingResult> APIBiddingAdapter::requestBidding(const platform::JsonValue&,
                                                                 const std::shared_ptr<SdkSupplier>& supplier,
                                                                 std::int64_t bidFloor) {
    return extractApiBiddingPrice(supplier, bidFloor);
}

std::shared_ptr<BiddingResult> APIBiddingAdapter::executeBidding(const platform::JsonValue&,
                                                                 const std::shared_ptr<SdkSupplier>& supplier,
                                                                 std::int64_t bidFloor) {
    return extractApiBiddingPrice(supplier, bidFloor);
}

// The checks run from the cheapest precondition to the floor, and the supplier is changed only
// after the last one passes. A refused supplier therefore keeps its earlier prices and tag.
std::shared_ptr<BiddingResult> APIBiddingAdapter::extractApiBiddingPrice(const std::shared_ptr<SdkSupplier>& supplier,
                                                                         std::int64_t bidFloor) {
    // Built before any check so that each refusal has a result to carry its reason, and before the
    // supplier is updated, so that it starts from the supplier's earlier price and tag.
    auto result = std::make_shared<BiddingResult>(supplier);
    if (!supplier) {
        result->valid = false;
        result->putExtraData("error", platform::JsonValue("supplier_null"));
        return result;
    }
    const platform::JsonObject* adData = apiBiddingAdData(supplier);
    if (adData == nullptr) {
        result->valid = false;
        result->putExtraData("error", platform::JsonValue("no_ad_data"));
        return result;
    }
    const std::int64_t price = parseAdDataPrice(adData);
    // Zero stands for a missing or unreadable price as well as a real zero, so these cases share
    // one error. This is the only refusal that logs.
    if (price <= 0) {
        apiBiddingLog(QORLogLevel::warning, "API bidding price extraction failed supplier=" + supplier->getTag());
        result->valid = false;
        result->putExtraData("error", platform::JsonValue("price_extraction_failed"));
        return result;
    }
    // A price equal to the floor passes: with a floor of 100, 100 is accepted and 99 is refused.
    // Both numbers go into the extras to explain the refusal.
    if (price < bidFloor) {
        result->valid = false;
        result->putExtraData("error", platform::JsonValue("price_too_low"));
        result->putExtraData("api_price", platform::JsonValue(price));
        result->putExtraData("bid_floor", platform::JsonValue(bidFloor));
        return result;
    }
    // Replaces the price the result took from the supplier at construction; refused results keep
    // that one.
    result->setPrice(price);
    result->valid = true;
    result->responseTime = 0;
    result->putExtraData("price_source", platform::JsonValue("api_interface"));
    result->putExtraData("api_price", platform::JsonValue(price));
    result->putExtraData("ad_id", platform::JsonValue(apiBiddingAdIdOrUnknown(adData)));
    result->putExtraData("price_unit", platform::JsonValue("cent"));
    result->adData = *adData;
    // The result keeps the platform code the supplier had; the supplier itself now reads as an API bid.
    supplier->setPrice(static_cast<double>(price));
    // The three price fields are set together so that the supplier reports one amount whichever
    // getter is used.
    supplier->setBiddingPrice(price);
    supplier->setEcpm(static_cast<float>(price));
    // Log lines written from here on name this supplier "API" and no longer its earlier tag.
    supplier->setTag("API");
    return result;
}

void APIBiddingAdapter::sendWinNotification(const platform::JsonValue&, const std::shared_ptr<SdkSupplier>& supplier,
                                            std::int64_t winPrice) {
    if (!supplier) return;
    apiBiddingLog(QORLogLevel::debug, "API bidding win supplier=" + supplier->getTag() +
                                          " adId=" + apiBiddingAdIdOrUnknown(apiBiddingAdData(supplier)) +
                                          " price=" + std::to_string(winPrice));
    supplier->setBiddingWinner(true);
    // The winning price replaces the bid price here and in the eCPM; the value set through
    // setPrice is left as it was.
    supplier->setBiddingPrice(winPrice);
    supplier->setEcpm(static_cast<float>(winPrice));
}

void APIBiddingAdapter::sendLossNotification(const platform::JsonValue&, const std::shared_ptr<SdkSupplier>& supplier,
                                             std::int64_t winPrice, const std::optional<std::string>& reason) {
    if (!supplier) return;
    apiBiddingLog(QORLogLevel::debug, "API bidding loss supplier=" + supplier->getTag() +
                                          " adId=" + apiBiddingAdIdOrUnknown(apiBiddingAdData(supplier)) +
                                          " winPrice=" + std::to_string(winPrice) + " reason=" + reason.value_or(""));
    // Only the flag changes. The supplier's prices stay, and winPrice goes no further than the log
    // line.
    supplier->setBiddingWinner(false);
}

void APIBiddingAdapter::notifyLoss(const std::shared_ptr<BiddingResult>& loser,
                                   const std::shared_ptr<BiddingResult>& winner) {
    // Gives an empty text for a missing result or a result without a supplier, so the log line can
    // be written whatever is passed in.
    const auto tagOf = [](const std::shared_ptr<BiddingResult>& result) {
        return result && result->supplier ? result->supplier->getTag() : std::string();
    };
    // Stays empty for a loser without an "error" extra, such as one that was accepted and then
    // outbid.
    std::string reason;
    if (loser) {
        if (const std::optional<platform::JsonValue> error = loser->getExtraData("error")) {
            reason = APIAdDataReader::readText(&*error).value_or(std::string());
        }
    }
    apiBiddingLog(QORLogLevel::debug,
                  "API bidding loss supplier=" + tagOf(loser) + " winner=" + tagOf(winner) + " reason=" + reason);
}

std::int64_t APIBiddingAdapter::getAPIPrice(const std::shared_ptr<SdkSupplier>& supplier) {
    const platform::JsonObject* adData = apiBiddingAdData(supplier);
    // With no ad data the answer is 0, the same value that the bidding path treats as having no
    // price.
    return adData ? parseAdDataPrice(adData) : 0;
}

bool APIBiddingAdapter::isValidAPIAd(const std::shared_ptr<SdkSupplier>& supplier) {
    const platform::JsonObject* adData = apiBiddingAdData(supplier);
    // The null check must come first, since the price is read through the pointer. The bid floor
    // plays no part here, so a valid ad can still be refused in bidding.
    return adData != nullptr && parseAdDataPrice(adData) > 0 && !adIdOf(adData).empty();
}

}  // namespace qor
