#include "qor/formats/banner/QORBannerReportCoordinator.h"

#include "qor/platform/text/Uuid.h"

namespace qor {

QORBannerReportCoordinator::QORBannerReportCoordinator(std::shared_ptr<QORBannerEventBridge> bridge,
                                                       QORExposureConfig exposureConfig,
                                                       std::shared_ptr<QOREventDeduplicator> deduplicator,
                                                       std::shared_ptr<QORActionThrottle> actionThrottle,
                                                       QORRequestContext context)
    : bridge_(std::move(bridge)),
      deduplicator_(std::move(deduplicator)),
      actionThrottle_(std::move(actionThrottle)),
      exposureConfig_(exposureConfig),
      context_(std::move(context)) {}

void QORBannerReportCoordinator::onBind(const QORBannerDisplayModel& model) {
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    model_ = model;
    session_ = std::make_shared<QORBannerDisplaySession>(platform::Uuid::random().lowerString(),
                                                         model.bannerData.bidId);
    deduplicator_->reset();
    actionThrottle_->reset();
    auto coordinator = std::make_shared<QORAdEventCoordinator>(bridge_, exposureConfig_, deduplicator_,
                                                               actionThrottle_, context_);
    coordinator->onBind(model.displayModel);
    // After the bind, so a tracker attached earlier is not started by it.
    coordinator->attach(exposureTracker_, lifecycleMonitor_);
    displayCoordinator_ = std::move(coordinator);
}

void QORBannerReportCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                        std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor) {
    exposureTracker_ = std::move(exposureTracker);
    lifecycleMonitor_ = std::move(lifecycleMonitor);
    if (displayCoordinator_) displayCoordinator_->attach(exposureTracker_, lifecycleMonitor_);
}

bool QORBannerReportCoordinator::attachOpenMeasurement(const std::shared_ptr<platform::ui::View>& adView) {
    if (!model_) return false;
    if (displayCoordinator_) return displayCoordinator_->attachOpenMeasurement(adView, model_->displayModel);
    return !model_->rawBid->omMeasurement.has_value();
}

void QORBannerReportCoordinator::onAttached() {
    if (!model_ || !session_) return;
    (void)session_->markAttached();
    if (session_->markShown()) (void)bridge_->onAttach(*model_);
}

void QORBannerReportCoordinator::onDetached() {
    if (!model_ || !session_) return;
    if (session_->markDetached()) (void)bridge_->onDetach(*model_);
}

void QORBannerReportCoordinator::onDestroyed() {
    if (!model_ || !session_) return;
    if (!session_->markDestroyed()) return;
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    (void)bridge_->onDestroy(*model_);
}

void QORBannerReportCoordinator::onViewAttachmentChanged(bool isAttached) {
    if (displayCoordinator_ && lifecycleMonitor_) displayCoordinator_->onViewAttachmentChanged(isAttached);
}

void QORBannerReportCoordinator::onHostVisibilityChanged(bool isVisible) {
    if (displayCoordinator_ && lifecycleMonitor_) displayCoordinator_->onHostVisibilityChanged(isVisible);
}

void QORBannerReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
}

void QORBannerReportCoordinator::onRecycle() {
    if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
    session_.reset();
    model_.reset();
}

bool QORBannerReportCoordinator::onDisplay(const QORAdDisplayModel& model) {
    if (!model_ || !displayCoordinator_ || !displayCoordinator_->onDisplay(model)) return false;
    if (session_ && session_->markExposed()) bridge_->notifyExpose(*model_);
    return true;
}

bool QORBannerReportCoordinator::onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) {
    if (!model_ || !displayCoordinator_ || !displayCoordinator_->onClick(model, point)) return false;
    if (session_ && session_->markClicked()) bridge_->notifyClick(*model_, point);
    return true;
}

bool QORBannerReportCoordinator::onClose(const QORAdDisplayModel& model) {
    if (!model_ || !session_ || !session_->markCloseReported()) return false;
    if (!displayCoordinator_ || !displayCoordinator_->onClose(model)) return false;
    bridge_->notifyClose(*model_);
    return true;
}

void QORBannerReportCoordinator::onDeeplinkResult(const QORAdDisplayModel& model, bool success) {
    if (displayCoordinator_) bridge_->onDeeplinkResult(model, success);
}

void QORBannerReportCoordinator::onActionFailed(const QORAdDisplayModel& model, const QORError& error) {
    if (displayCoordinator_) bridge_->onActionFailed(model, error);
    if (model_) bridge_->notifyActionFailure(*model_, error);
}

bool QORBannerReportCoordinator::onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) {
    if (!displayCoordinator_) return false;
    return bridge_->onActionTrackingEvent(model, event);
}

void QORBannerReportCoordinator::onRefreshSucceeded(const QORBannerDisplayModel& model) {
    onBind(model);
    (void)bridge_->onRefresh(model);
}

void QORBannerReportCoordinator::onRefreshFailed(const QORError& error) {
    if (model_) bridge_->onRefreshFailed(*model_, error);
}

}  // namespace qor
