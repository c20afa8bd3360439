// Internal: decides one load of one placement from the strategy.
#pragma once

#include <memory>
#include <optional>

#include "qor/base/QORAdType.h"
#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/Result.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/platform/runtime/Date.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyData.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor {

// Decides one load of one placement: matches the placement in the strategy document, refuses one that is off
// or of another type, chooses the one supplier the SDK serves itself (the first "api" one), merges placement,
// global and local policies, checks and records the request against the frequency policy, explains itself and
// settles the display style. Holds nothing but its frequency controller; safe on any thread.
class QORStrategyDecisionEngine {
public:
    explicit QORStrategyDecisionEngine(
        std::shared_ptr<QORFrequencyController> frequencyController = QORFrequencyController::shared());

    const std::shared_ptr<QORFrequencyController>& frequencyController() const { return frequencyController_; }

    // `strategy` may be null (the local default decision, with source localDefault). Refusals are QORErrors of
    // module strategy, operation "strategyDecision", stage strategyDecisionFailed; a refusal before the
    // frequency check leaves no trace in the controller. Logs nothing.
    Result<QORAdLoadDecision> resolve(const QORRequestContext& requestContext, const AdLoadRequest& request,
                                      QORAdType requestedAdType, const QORStrategyData* strategy,
                                      QORStrategySource source, std::optional<platform::Date> fetchedAt,
                                      std::optional<platform::Date> expiresAt, const QORConfiguration& config) const;

private:
    std::shared_ptr<QORFrequencyController> frequencyController_;
};

}  // namespace qor
