#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"

#include <string>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyDiagnostics.h"

namespace qor {

// ---- the SDK object as reporter -----------------------------------------------------------------------------

void QORSdkRewardedVideoReporter::reportExposure(const Bid& bid) { sdk_->reportExposure(bid); }
void QORSdkRewardedVideoReporter::reportExposure(const Bid& bid, const QORAdReportContext& context) {
    sdk_->reportExposure(bid, context);
}
void QORSdkRewardedVideoReporter::reportClick(const Bid& bid, std::optional<platform::ui::Point> point) {
    sdk_->reportClick(bid, point);
}
void QORSdkRewardedVideoReporter::reportClick(const Bid& bid, const QORAdReportContext& context,
                                              std::optional<platform::ui::Point> point) {
    sdk_->reportClick(bid, context, point);
}
void QORSdkRewardedVideoReporter::reportClose(const Bid& bid) { sdk_->reportClose(bid); }
void QORSdkRewardedVideoReporter::reportClose(const Bid& bid, const QORAdReportContext& context) {
    sdk_->reportClose(bid, context);
}
void QORSdkRewardedVideoReporter::reportDeeplinkResult(const Bid& bid, bool success) {
    sdk_->reportDeeplinkResult(bid, success);
}
void QORSdkRewardedVideoReporter::reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context,
                                                       bool success) {
    sdk_->reportDeeplinkResult(bid, context, success);
}
void QORSdkRewardedVideoReporter::reportVideoEvent(const Bid& bid, QORVideoEvent event) {
    sdk_->reportVideoEvent(bid, event);
}
void QORSdkRewardedVideoReporter::reportVideoEvent(const Bid& bid, const QORAdReportContext& context,
                                                   QORVideoEvent event) {
    sdk_->reportVideoEvent(bid, context, event);
}
void QORSdkRewardedVideoReporter::reportRewardEarned(const Bid& bid) { sdk_->reportRewardEarned(bid); }
void QORSdkRewardedVideoReporter::reportRewardEarned(const Bid& bid, const QORAdReportContext& context) {
    sdk_->reportRewardEarned(bid, context);
}
void QORSdkRewardedVideoReporter::reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context,
                                                            QORTrackingEvent event) {
    sdk_->reportActionTrackingEvent(bid, context, event);
}

// ---- the bridge ----------------------------------------------------------------------------------------------

namespace {

QORAdReportContext rewardedReportContext(const QORAdDisplayModel& model) {
    return model.reportContext(QORAdType::rewardedVideo);
}

}  // namespace

QORRewardedVideoEventBridge::QORRewardedVideoEventBridge(std::shared_ptr<QORRewardedVideoReporter> reporter,
                                                         QORRequestContext requestContext,
                                                         QORWeakDelegate<QORRewardedVideoAdDelegate> delegate)
    : reporter_(std::move(reporter)), requestContext_(std::move(requestContext)), delegate_(std::move(delegate)) {}

bool QORRewardedVideoEventBridge::onDisplay(const QORAdDisplayModel& model) {
    reporter_->reportExposure(model.rawBid, rewardedReportContext(model));
    return true;
}

bool QORRewardedVideoEventBridge::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    reporter_->reportClick(model.rawBid, rewardedReportContext(model), point);
    return true;
}

bool QORRewardedVideoEventBridge::onClose(const QORAdDisplayModel& model) {
    reporter_->reportClose(model.rawBid, rewardedReportContext(model));
    return true;
}

void QORRewardedVideoEventBridge::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    reporter_->reportDeeplinkResult(model.rawBid, rewardedReportContext(model), success);
}

void QORRewardedVideoEventBridge::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    // recordError traces "code: debugDescription" while tracing and always hands the error to the recorder.
    QORAdTracker::shared().recordError(requestContext_.traceId, requestContext_.requestId, QORAdType::rewardedVideo,
                                       model.bidId, error);
    QORLogger::shared().log(QORLogLevel::warning,
                            "rewarded action failed bid=" + model.bidId + " err=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, "rewardedVideoBridge", requestContext_);
}

bool QORRewardedVideoEventBridge::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
    if (tracking == nullptr) return false;
    tracking->reportActionTrackingEvent(model.rawBid, rewardedReportContext(model), event);
    return true;
}

void QORRewardedVideoEventBridge::reportVideo(const QORVideoAdData& data, QORVideoEvent event) {
    reporter_->reportVideoEvent(data.rawBid, rewardedReportContext(data.displayModel), event);
}

bool QORRewardedVideoEventBridge::onVideoStart(const QORVideoAdData& data) {
    QORAdTracker::shared().record(requestContext_.traceId, requestContext_.requestId, QORAdType::rewardedVideo,
                                  data.bidId, QORAdTraceStage::videoStart, "rewarded video start");
    reportVideo(data, QORVideoEvent::start);
    return true;
}

bool QORRewardedVideoEventBridge::onVideoEnd(const QORVideoAdData& data) {
    QORAdTracker::shared().record(requestContext_.traceId, requestContext_.requestId, QORAdType::rewardedVideo,
                                  data.bidId, QORAdTraceStage::videoEnd, "rewarded video end",
                                  QORMetricKey::videoCompleted);
    reportVideo(data, QORVideoEvent::end);
    return true;
}

bool QORRewardedVideoEventBridge::onVideoSkip(const QORVideoAdData& data) {
    QORAdTracker::shared().record(requestContext_.traceId, requestContext_.requestId, QORAdType::rewardedVideo,
                                  data.bidId, QORAdTraceStage::videoSkip, "rewarded video skip");
    reportVideo(data, QORVideoEvent::skip);
    return true;
}

bool QORRewardedVideoEventBridge::onVideoTrackingEvent(const QORVideoAdData& data, QORVideoEvent event) {
    reportVideo(data, event);
    return true;
}

bool QORRewardedVideoEventBridge::deliverReward(const QORRewardedVideoDisplayModel& model, bool reportEnabled) {
    const QORRewardedVideoAdData& data = model.rewardedData;
    const std::string key = data.traceId + "|" + data.requestId + "|" + data.bidId;
    {
        std::lock_guard guard(rewardCallbackLock_);
        if (!deliveredRewardKeys_.insert(key).second) return false;
    }
    const auto& decision = model.displayModel->strategyDecision;
    if (!model.usesSDKV2LocalRewardContract() && decision) {
        const QORFrequencyResult limit =
            QORFrequencyController::shared()->checkAndRecordReward(decision->mediaSiteId, decision->frequencyPolicy);
        if (limit.limited) {
            const std::string& mediaSiteId = decision->mediaSiteId;
            QORErrorContext context;
            context.module = QORErrorModule::sdk;
            context.operation = "rewardFrequency";
            context.requestId = decision->requestContext.requestId;
            context.traceId = decision->requestContext.traceId;
            const QORError error(QORErrorCode::strategyFrequencyLimited, std::move(context), "策略频控命中",
                                 "strategy frequency limited reason=" + limit.reason + " mediaSiteId=" + mediaSiteId,
                                 QORErrorDomain::sdk, QORErrorLevel::error, QORErrorStage::strategyFrequencyLimited);
            QORAdTracker::shared().recordError(decision->requestContext.traceId, decision->requestContext.requestId,
                                               QORAdType::rewardedVideo, mediaSiteId, error);
            QORStrategyDiagnostics::shared().recordError(mediaSiteId, QORAdType::rewardedVideo, error);
            notifyPlaybackFailure(model, error);
            return false;
        }
    }
    QORAdTracker::shared().record(data.traceId, data.requestId, QORAdType::rewardedVideo, data.bidId,
                                  QORAdTraceStage::reward, "reward earned", QORMetricKey::reward);
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidEarnReward", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidEarnReward(model, data.rewardedInfo);
    }
    if (reportEnabled) reporter_->reportRewardEarned(model.rawBid, rewardedReportContext(model.displayModel));
    return true;
}

bool QORRewardedVideoEventBridge::onRewardEarned(const QORRewardedVideoDisplayModel& model) {
    return deliverReward(model, true);
}

bool QORRewardedVideoEventBridge::onFinish(const QORRewardedVideoDisplayModel& model,
                                           QORRewardedVideoFinishReason reason) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidFinish", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidFinish(model, reason);
    }
    return true;
}

void QORRewardedVideoEventBridge::notifyShow(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidShow", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidShow(model);
    }
}
void QORRewardedVideoEventBridge::notifyVideoCached(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidCache", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidCache(model);
    }
}
void QORRewardedVideoEventBridge::notifyExpose(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidExpose", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidExpose(model);
    }
}
void QORRewardedVideoEventBridge::notifyClick(const QORRewardedVideoDisplayModel& model,
                                              std::optional<platform::ui::Point> point) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidClick", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidClick(model, point);
    }
}
void QORRewardedVideoEventBridge::notifyVideoStart(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidStart", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidStart(model);
    }
}
void QORRewardedVideoEventBridge::notifyVideoComplete(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidComplete", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidComplete(model);
    }
}
void QORRewardedVideoEventBridge::notifyVideoSkip(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidSkip", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidSkip(model);
    }
}
void QORRewardedVideoEventBridge::notifyClose(const QORRewardedVideoDisplayModel& model) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidClose", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidClose(model);
    }
}
void QORRewardedVideoEventBridge::notifyActionFailure(const QORRewardedVideoDisplayModel& model,
                                                      const QORError& error) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidFailAction", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidFailAction(model, error);
    }
}
void QORRewardedVideoEventBridge::notifyPlaybackFailure(const QORRewardedVideoDisplayModel& model,
                                                        const QORError& error) {
    if (const auto delegate = delegate_.forEvent("rewardedVideoDidFailPlayback", model.rewardedData.bidId)) {
        delegate->rewardedVideoDidFailPlayback(model, error);
    }
}

}  // namespace qor
