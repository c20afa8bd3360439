// Internal: bidding for suppliers whose ad arrives through the ad API.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qor/bidding/BiddingEnabledAdapter.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {

class BiddingResult;
class SdkSupplier;

// Bidding for suppliers whose ad arrives through the ad API: the supplier entry carries the ad's raw data, whose
// "price" (whole fen) is checked against the bid floor. The notices send nothing: they log a line and update the
// supplier entry. No state and no lock: the caller owns the supplier and the result while a call runs.
class APIBiddingAdapter : public BiddingEnabledAdapter {
public:
    APIBiddingAdapter() = default;

    // A result priced at the supplier's unified price, refused with the extra "error" ("supplier_null",
    // "no_ad_data", "price_extraction_failed", "price_too_low") or accepted at the data's price, in which case the
    // supplier's prices and tag ("API") follow it. The context is not read.
    virtual std::shared_ptr<BiddingResult> requestBidding(const platform::JsonValue& context,
                                                          const std::shared_ptr<SdkSupplier>& supplier,
                                                          std::int64_t bidFloor);
    // The same as requestBidding.
    virtual std::shared_ptr<BiddingResult> executeBidding(const platform::JsonValue& context,
                                                          const std::shared_ptr<SdkSupplier>& supplier,
                                                          std::int64_t bidFloor);
    // Logs the win and marks the supplier the winner at `winPrice`.
    virtual void sendWinNotification(const platform::JsonValue& context, const std::shared_ptr<SdkSupplier>& supplier,
                                     std::int64_t winPrice);
    // Logs the loss and clears the supplier's winner flag.
    virtual void sendLossNotification(const platform::JsonValue& context, const std::shared_ptr<SdkSupplier>& supplier,
                                      std::int64_t winPrice, const std::optional<std::string>& reason);
    // One log line naming both suppliers and the loser's "error" extra; nothing else.
    virtual void notifyLoss(const std::shared_ptr<BiddingResult>& loser, const std::shared_ptr<BiddingResult>& winner);

    // The supplier's ad-data price (parseAdDataPrice); 0 without a supplier or ad data.
    static std::int64_t getAPIPrice(const std::shared_ptr<SdkSupplier>& supplier);
    // Ad data with a price above 0 and a non-empty "us".
    static bool isValidAPIAd(const std::shared_ptr<SdkSupplier>& supplier);
    // The "us" entry as text (a text as it is, a number as its digits), empty for anything else.
    static std::string adIdOf(const platform::JsonObject* adData);

private:
    std::shared_ptr<BiddingResult> extractApiBiddingPrice(const std::shared_ptr<SdkSupplier>& supplier,
                                                          std::int64_t bidFloor);
};

}  // namespace qor
