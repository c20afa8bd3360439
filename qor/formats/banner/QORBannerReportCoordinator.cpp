/*
 * Passes a banner's view events on to the bridge, letting the marks of the current session decide
 * which of them the host hears. onBind() sets up the model, session and display coordinator that
 * the other handlers rely on, and attach, detach, destroy and close do nothing until it has run. A
 * refresh is a new bind in place.
 */
#include "qor/formats/banner/QORBannerReportCoordinator.h"

#include "qor/platform/text/Uuid.h"

namespace qor {

void QORBannerReportCoordinator::onBind(const QORBannerDisplayModel& model) {
    // A new session starts with no marks, so a refreshed banner can again be shown, clicked and
    // closed towards the host.
    session_ =
        std::make_shared<QORBannerDisplaySession>(platform::Uuid::random().lowerString(), model.bannerData.bidId);
    bindDisplay(model);
    // After the bind, so a tracker attached earlier is not started by it.
    displayCoordinator_->attach(exposureTracker_, lifecycleMonitor_);
}

void QORBannerReportCoordinator::attach(std::shared_ptr<QORExposureTracker> exposureTracker,
                                        std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor) {
    exposureTracker_ = std::move(exposureTracker);
    lifecycleMonitor_ = std::move(lifecycleMonitor);
    if (displayCoordinator_) displayCoordinator_->attach(exposureTracker_, lifecycleMonitor_);
}

void QORBannerReportCoordinator::onAttached() {
    if (!model_ || !session_) return;
    (void)session_->markAttached();
    // markShown() passes once per session, so attaching again after a detach tells the host
    // nothing.
    if (session_->markShown()) (void)bridge_->onAttach(*model_);
}

void QORBannerReportCoordinator::onDetached() {
    if (!model_ || !session_) return;
    if (session_->markDetached()) (void)bridge_->onDetach(*model_);
}

void QORBannerReportCoordinator::onDestroyed() {
    if (!model_ || !session_) return;
    // The mark comes first, so a repeated destroy neither finishes the measurement twice nor
    // reaches the host.
    if (!session_->markDestroyed()) return;
    if (displayCoordinator_) displayCoordinator_->openMeasurementController().finish();
    (void)bridge_->onDestroy(*model_);
}

void QORBannerReportCoordinator::onLifecycleActiveChanged(bool active) {
    if (displayCoordinator_) displayCoordinator_->onLifecycleActiveChanged(active);
}

void QORBannerReportCoordinator::onRecycle() {
    // The event coordinator stays for the next bind; it forgets the session.
    if (displayCoordinator_) displayCoordinator_->onRecycle(std::nullopt);
    // With both gone, the guards in the other handlers drop late events until the next bind.
    session_.reset();
    model_.reset();
}

void QORBannerReportCoordinator::onExposed(const QORBannerDisplayModel& model) {
    if (session_) (void)session_->markExposed();
    bridge_->notifyExpose(model);
}

bool QORBannerReportCoordinator::onClose(const QORAdDisplayModel& model) {
    if (!model_ || !session_ || !session_->markCloseReported()) return false;
    if (!displayCoordinator_ || !displayCoordinator_->onClose(model)) return false;
    bridge_->notifyClose(*model_);
    return true;
}

void QORBannerReportCoordinator::onRefreshSucceeded(const QORBannerDisplayModel& model) {
    // Bound first, so a host reacting to the refresh already meets the new session.
    onBind(model);
    (void)bridge_->onRefresh(model);
}

void QORBannerReportCoordinator::onRefreshFailed(const QORError& error) {
    if (model_) bridge_->onRefreshFailed(*model_, error);
}

}  // namespace qor
