// Internal: stands in for the AdAttributionKit system.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/storekit/StoreKitError.h"

namespace qor::platform {

// Stands in for the AdAttributionKit system behind AppImpression: whether the device supports it, and each
// call recorded and answered with the outcome scripted for it (success unless a test scripts a failure), later,
// on the main thread. Thread-safe.
class AdAttributionKit {
public:
    enum class Call { createImpression, beginView, endView, handleTap, handleTapWithURL };
    struct Record {
        Call call;
        // The compact JWS of a creation, the URL of a tap with one; empty otherwise.
        std::string detail;
        bool operator==(const Record&) const = default;
    };
    using Completion = std::function<void(std::optional<StoreKitError>)>;

    static AdAttributionKit& shared();

    AdAttributionKit() = default;
    AdAttributionKit(const AdAttributionKit&) = delete;
    AdAttributionKit& operator=(const AdAttributionKit&) = delete;

    bool isSupported() const;
    void setSupported(bool supported);

    // Records the call and answers it on the main thread.
    void perform(Call call, std::string detail, Completion completion);

    void setOutcome(Call call, std::optional<StoreKitError> error);
    std::vector<Record> records() const;
    // Supported, success everywhere, nothing recorded.
    void reset();

private:
    mutable std::mutex mutex_;
    bool supported_ = true;
    std::map<Call, StoreKitError> failures_;
    std::vector<Record> records_;
};

}  // namespace qor::platform
