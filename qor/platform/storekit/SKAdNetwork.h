// Internal: stands in for StoreKit's SKAdNetwork impression calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/storekit/StoreKitError.h"

namespace qor::platform {

// A signed SKAdNetwork view-through impression, as the system takes it.
struct SKAdImpression {
    std::uint64_t sourceAppStoreItemIdentifier = 0;
    std::uint64_t advertisedAppStoreItemIdentifier = 0;
    std::string adNetworkIdentifier;
    std::int64_t adCampaignIdentifier = 0;
    std::string adImpressionIdentifier;
    // Milliseconds since 1970.
    std::int64_t timestamp = 0;
    std::string signature;
    std::string version;
    std::optional<std::int64_t> sourceIdentifier;
    std::optional<std::string> adType;
    std::optional<std::string> adDescription;
    std::optional<std::string> adPurchaserName;

    bool operator==(const SKAdImpression&) const = default;
};

// Stands in for StoreKit's SKAdNetwork impression calls: records each call and answers with the outcome
// scripted for it (success unless a test scripts a failure), later, on the main thread. Thread-safe.
class SKAdNetwork {
public:
    enum class Call { startImpression, endImpression };
    struct Record {
        Call call = Call::startImpression;
        SKAdImpression impression;
        bool operator==(const Record&) const = default;
    };
    using Completion = std::function<void(std::optional<StoreKitError>)>;

    static SKAdNetwork& shared();

    SKAdNetwork() = default;
    SKAdNetwork(const SKAdNetwork&) = delete;
    SKAdNetwork& operator=(const SKAdNetwork&) = delete;

    void startImpression(const SKAdImpression& impression, Completion completion);
    void endImpression(const SKAdImpression& impression, Completion completion);

    // Every later call of the kind answers with `error` (none: success).
    void setOutcome(Call call, std::optional<StoreKitError> error);
    std::vector<Record> records() const;
    // Back to success everywhere, nothing recorded.
    void reset();

private:
    void answer(Call call, const SKAdImpression& impression, Completion completion);

    mutable std::mutex mutex_;
    std::map<Call, StoreKitError> failures_;
    std::vector<Record> records_;
};

}  // namespace qor::platform
