// Public: what reporting needs to know about one shown ad.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORReportPolicy.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor {

// What reporting needs to know about one shown ad. Report policy, strategy source and version left out are taken
// from the decision when there is one.
class QORAdReportContext {
public:
    // Passing std::nullopt for policy, source or version is the same as leaving it out: with a
    // decision present, the decision's value is used.
    QORAdReportContext(QORRequestContext requestContext, std::string mediaSiteId, QORAdType adType,
                       std::optional<std::string> bidId, std::optional<std::string> impId,
                       std::optional<QORAdLoadDecision> strategyDecision = std::nullopt,
                       std::optional<QORReportPolicy> reportPolicy = std::nullopt,
                       std::optional<QORStrategySource> strategySource = std::nullopt,
                       std::optional<std::string> strategyVersion = std::nullopt);

    // The accessors that return references point into this object, so the results must not outlive
    // it.
    const QORRequestContext& requestContext() const { return requestContext_; }
    const std::string& mediaSiteId() const { return mediaSiteId_; }
    QORAdType adType() const { return adType_; }
    const std::optional<std::string>& bidId() const { return bidId_; }
    const std::optional<std::string>& impId() const { return impId_; }
    // The decision as it was passed in. An explicit policy, source or version does not alter it,
    // so its own values may differ from those returned below.
    const std::optional<QORAdLoadDecision>& strategyDecision() const { return strategyDecision_; }
    // Absent only when neither a policy nor a decision was given.
    const std::optional<QORReportPolicy>& reportPolicy() const { return reportPolicy_; }
    std::optional<QORStrategySource> strategySource() const { return strategySource_; }
    const std::optional<std::string>& strategyVersion() const { return strategyVersion_; }

private:
    QORRequestContext requestContext_;
    std::string mediaSiteId_;
    QORAdType adType_;
    std::optional<std::string> bidId_;
    std::optional<std::string> impId_;
    std::optional<QORAdLoadDecision> strategyDecision_;
    // This field and the two after it are completed in the constructor body, after
    // strategyDecision_ is set, and hold the final values rather than the raw arguments.
    std::optional<QORReportPolicy> reportPolicy_;
    std::optional<QORStrategySource> strategySource_;
    std::optional<std::string> strategyVersion_;
};

}  // namespace qor
