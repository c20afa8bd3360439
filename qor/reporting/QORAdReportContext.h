#pragma once

#include <optional>
#include <string>
#include <utility>

#include "qor/api/QORAdType.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor {

// What reporting needs to know about one shown ad. The placement decision and the report policy join it with the
// reporting work.
class QORAdReportContext {
public:
    QORAdReportContext(QORRequestContext requestContext, std::string mediaSiteId, QORAdType adType,
                       std::optional<std::string> bidId, std::optional<std::string> impId,
                       std::optional<QORStrategySource> strategySource = std::nullopt,
                       std::optional<std::string> strategyVersion = std::nullopt)
        : requestContext_(std::move(requestContext)),
          mediaSiteId_(std::move(mediaSiteId)),
          adType_(adType),
          bidId_(std::move(bidId)),
          impId_(std::move(impId)),
          strategySource_(strategySource),
          strategyVersion_(std::move(strategyVersion)) {}

    const QORRequestContext& requestContext() const { return requestContext_; }
    const std::string& mediaSiteId() const { return mediaSiteId_; }
    QORAdType adType() const { return adType_; }
    const std::optional<std::string>& bidId() const { return bidId_; }
    const std::optional<std::string>& impId() const { return impId_; }
    std::optional<QORStrategySource> strategySource() const { return strategySource_; }
    const std::optional<std::string>& strategyVersion() const { return strategyVersion_; }

private:
    QORRequestContext requestContext_;
    std::string mediaSiteId_;
    QORAdType adType_;
    std::optional<std::string> bidId_;
    std::optional<std::string> impId_;
    std::optional<QORStrategySource> strategySource_;
    std::optional<std::string> strategyVersion_;
};

}  // namespace qor
