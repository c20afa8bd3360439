/*
 * Tests the fields of strategy requests, ad requests and bid reports in a fixed order and returns
 * one QORError for the first that fails, or nothing. Two helpers build the errors, so they share
 * module and level and differ in code, operation and texts. The check after the strategy decision
 * runs the one before it first, then adds the size.
 */
#include "qor/core/SDKRequestValidator.h"

#include <string>

#include "qor/platform/text/Text.h"

namespace qor::SDKRequestValidator {

namespace {

using platform::text::isBlank;

// Domain and stage default to the values most checks use; only the size check passes its own. The
// level is fixed at error.
QORError requestError(QORErrorCode code, const char* operation, std::string userDescription,
                      std::string debugDescription, QORErrorDomain domain = QORErrorDomain::sdk,
                      QORErrorStage stage = QORErrorStage::request) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    return QORError(code, std::move(context), std::move(userDescription), std::move(debugDescription), domain,
                    QORErrorLevel::error, stage);
}

// One code and user text for all placement faults, a negative ad type included; only the debug
// text tells which field failed.
QORError missingPlacement(const char* operation, std::string debugDescription) {
    return requestError(QORErrorCode::missingPlacementInfo, operation, "广告位信息不完整", std::move(debugDescription));
}

}  // namespace

std::optional<QORError> validateStrategyRequest(const StrategyRequest& request) {
    if (isBlank(request.mediaSiteId)) return missingPlacement("loadStrategy", "mediaSiteId is empty");
    if (isBlank(request.appId)) {
        return requestError(QORErrorCode::missingAppInfo, "loadStrategy", "应用信息不完整", "appId is empty");
    }
    if (isBlank(request.token)) {
        return requestError(QORErrorCode::configurationMissing, "loadStrategy", "配置缺失", "token is empty");
    }
    return std::nullopt;
}

std::optional<QORError> validateAdRequestForDecision(const AdLoadRequest& request) {
    if (isBlank(request.mediaSiteId)) return missingPlacement("loadAd", "mediaSiteId is empty");
    if (isBlank(request.impId)) return missingPlacement("loadAd", "impId is empty");
    // Zero is an accepted ad type; only negative values are refused.
    if (request.adType < 0) return missingPlacement("loadAd", "invalid adType");
    return std::nullopt;
}

std::optional<QORError> validateEffectiveAdRequest(const AdLoadRequest& request) {
    if (auto error = validateAdRequestForDecision(request)) return error;
    // Both sides must be positive: 320 by 0 fails just as 0 by 0 does, and the debug text carries
    // both numbers.
    if (request.width > 0 && request.height > 0) return std::nullopt;
    return requestError(QORErrorCode::missingSizeAfterStrategyDecision, "loadAd", "策略决策后缺少广告尺寸",
                        "missingSizeAfterStrategyDecision width=" + std::to_string(request.width) +
                            " height=" + std::to_string(request.height),
                        QORErrorDomain::request, QORErrorStage::missingSizeAfterStrategyDecision);
}

std::optional<QORError> validateAdRequest(const AdLoadRequest& request) { return validateEffectiveAdRequest(request); }

// Looks for an identity in order of preference and stops at the first that is not blank. With a
// blank bid id, no context id and placement "ms-1", the report passes. Events other than show pass
// even when all three are missing.
std::optional<QORError> validateReportBid(const Bid& bid, ReportEventType event,
                                          const std::optional<QORAdReportContext>& context) {
    if (bid.impid && !isBlank(*bid.impid)) return std::nullopt;
    if (context) {
        // A blank impression id counts as absent, so the check moves on to the placement.
        if (context->impId() && !isBlank(*context->impId())) return std::nullopt;
        if (!isBlank(context->mediaSiteId())) return std::nullopt;
    }
    if (event != ReportEventType::show) return std::nullopt;
    return missingPlacement("report", "bid.impid is empty");
}

}  // namespace qor::SDKRequestValidator
