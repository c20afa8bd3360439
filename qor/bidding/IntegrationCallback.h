// Internal: hears the outcome of a parallel request run and its centralized processing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qor {

class BiddingReport;
class ParallelSystemStatus;
class SdkSupplier;

// Hears the outcome of a parallel request run and its centralized processing: the winner and its price (fen)
// with "success" and the report, or no winner, 0 and why.
class IntegrationCallback {
public:
    virtual ~IntegrationCallback() = default;

    virtual void onIntegrationCompleted(const std::shared_ptr<SdkSupplier>& winner, std::int64_t winnerPrice,
                                        const std::string& message, const std::shared_ptr<BiddingReport>& report) = 0;
};

// An integration callback that also hears the session's progress before the outcome.
class AdvancedIntegrationCallback : public IntegrationCallback {
public:
    virtual void onRequestProgress(std::int64_t completed, std::int64_t total) = 0;
    // Never called by the SDK.
    virtual void onSystemStatusChanged(const ParallelSystemStatus& /*status*/) {}
};

}  // namespace qor
