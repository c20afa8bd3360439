// Internal: small builders of the bidding layer's records for tests.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/PriceInfo.h"
#include "qor/strategy/SdkSupplier.h"
#include "testing/LogCapture.h"
#include "testing/ManualClockAt.h"

// Small builders of the bidding layer's records for tests and benchmarks.
namespace qor::testkit::BiddingFixtures {

// Prices that are not finite numbers.
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A supplier entry with the fields the bidding layer reads most.
inline std::shared_ptr<SdkSupplier> supplier(const std::string& tag, const std::string& adSpotId = "spot-1",
                                             std::int64_t biddingPrice = 0) {
    auto entry = std::make_shared<SdkSupplier>();
    entry->setTag(tag);
    entry->setAdSpotId(adSpotId);
    entry->setBiddingPrice(biddingPrice);
    return entry;
}

// A ready ad from `source` with the advertiser's and the strategy's prices.
inline std::shared_ptr<AdInfo> pricedAd(const std::string& adId, std::optional<std::string> source,
                                        double advertiserPrice, double strategyPrice = 0) {
    auto ad = std::make_shared<AdInfo>(adId, std::move(source));
    ad->priceInfo = std::make_shared<PriceInfo>(advertiserPrice, strategyPrice, "分", "CNY", 0);
    ad->ready = true;
    return ad;
}

using testkit::ManualClockAt;

// Collects the shared logger's lines with debug logging on at every level.
class DebugLogs : public LogCapture {
public:
    DebugLogs() {
        QORLogger::shared().configure(true, QORLogLevel::verbose, false, false, false, QORLogger::kMinBufferedCount);
    }

    // The lines of one operation, each cut to "[LEVEL][module=m][op=o] message" without the time and the
    // fields that stay "-".
    std::vector<std::string> linesOf(std::string_view operation) {
        std::vector<std::string> out;
        const std::string op = "][op=" + std::string(operation) + "]";
        for (const std::string& line : lines()) {
            if (line.find(op) == std::string::npos) continue;
            const auto level = line.find("][", line.find("][") + 2);  // after the time
            const auto trace = line.find("[trace=");
            const auto message = line.find("] ", line.find("][event="));
            out.push_back(line.substr(level + 1, trace - level - 1) + line.substr(message + 1));
        }
        return out;
    }
};

}  // namespace qor::testkit::BiddingFixtures
