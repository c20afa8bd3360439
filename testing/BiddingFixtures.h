#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/bidding/AdInfo.h"
#include "qor/bidding/PriceInfo.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/SdkSupplier.h"
#include "testing/LogCapture.h"

// Small builders of the bidding layer's records for tests and benchmarks.
namespace qor::testkit::BiddingFixtures {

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

// Installs a manual clock standing at `start` (epoch milliseconds) for the lifetime of the object.
class ManualClockAt {
public:
    static constexpr std::int64_t kStartMillis = 1'700'000'000'000;

    explicit ManualClockAt(std::int64_t startMillis = kStartMillis)
        : clock_(std::make_shared<platform::ManualClock>(
              platform::Date::fromSecondsSince1970(static_cast<double>(startMillis) / 1000.0))),
          scoped_(clock_) {}

    void advanceMillis(std::int64_t millis) { clock_->advanceNanos(millis * 1'000'000); }
    // Moves the wall time only, as a user changing the device clock would.
    void setMillis(std::int64_t millis) {
        clock_->setWallTime(platform::Date::fromSecondsSince1970(static_cast<double>(millis) / 1000.0));
    }

private:
    std::shared_ptr<platform::ManualClock> clock_;
    platform::ScopedClock scoped_;
};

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
