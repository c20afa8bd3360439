// The SDK object's interstitial show calls. They build the interstitial's views, so they live with the format.
#include <string>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/core/QORSdkFields.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/formats/interstitial/QORInterstitialAdView.h"
#include "qor/formats/interstitial/QORInterstitialContainerViewController.h"
#include "qor/formats/interstitial/QORInterstitialDisplaySession.h"
#include "qor/formats/interstitial/QORInterstitialReportCoordinator.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/util/QORMainThread.h"

namespace qor {

namespace {

// Each public show call below passes its own operation name down through the shared helpers, where
// it ends up in the duplicate error, the bridge's request context and the log lines. That name is
// what tells the controller form and the view form apart in diagnostics.
constexpr const char* kInterstitialShowOnControllerOperation = "showInterstitialAd";
constexpr const char* kInterstitialShowOnViewOperation = "showInterstitialAdOnView";

// The key depends on the bid id alone, so entering and leaving the guards work out the same string
// from the same model. Bid "b1" gives "interstitial|b1".
std::string interstitialPresentationKey(const QORInterstitialDisplayModel& model) {
    return "interstitial|" + model.interstitialData.bidId;
}

void interstitialTrace(const QORInterstitialAdData& data, QORAdTraceStage stage, const std::string& detail) {
    QORAdTracker& tracker = QORAdTracker::shared();
    // With tracking off this returns before a trace is asked for, so callers may call it without
    // checking first.
    if (!tracker.isEnabled()) return;
    // Getting no trace just drops the stage; tracing cannot make a show fail.
    if (auto trace = tracker.ensureTrace(data.traceId, data.requestId, QORAdType::interstitial, data.bidId)) {
        QORAdEventRecorder::shared().record(trace->record(stage, detail, platform::Clock::current()->now()));
    }
}

// The one duplicate-show guard, the bid on screen; the tracker is told, for its count of presentations in flight
// (its keys are bids the guard holds). False (and nothing held) when the bid is on screen; while tracing, the
// refusal is the trace's error.
bool interstitialEnterGuards(const QORInterstitialDisplayModel& model, const char* operation) {
    const QORInterstitialAdData& data = model.interstitialData;
    // This call is both the test and the claim. Once it returns true the bid is held, and each
    // later way out has to reach interstitialLeaveGuards: through interstitialRefuseUnbound when
    // binding fails, or through the finish callback when the ad was shown. A path that skips both
    // leaves the bid refused as a duplicate.
    if (!QORInterstitialPresentationController::shared().beginPresenting(data.bidId)) {
        if (QORAdTracker::shared().isEnabled()) {
            const QORError error =
                sdk_errors::make(QORErrorCode::duplicatePresentation, operation, "重复展示已拦截",
                                 "tracker duplicate presentation bid=" + data.bidId, QORErrorDomain::sdk,
                                 QORErrorLevel::warning, QORErrorStage::lifecycle, data.requestId, data.traceId);
            interstitialTrace(data, QORAdTraceStage::error,
                              std::string(toString(error.code)) + ": " + error.debugDescription);
            // While tracing, the refusal goes in twice, as a stage of the bid's trace and as an
            // error of its own. The log line belongs to the other branch, so one refusal is
            // reported by one route or the other.
            QORAdEventRecorder::shared().record(error);
        } else {
            QORLogger::shared().log(QORLogLevel::warning, "interstitial duplicate show blocked bid=" + data.bidId,
                                    QORErrorModule::sdk, std::string(operation));
        }
        return false;
    }
    (void)QORAdTracker::shared().beginPresentationDedup(interstitialPresentationKey(model));
    return true;
}

// Undoes both claims made by interstitialEnterGuards, so the id and the key must come from the
// model that entered. It takes strings rather than the model because the finish callbacks keep
// exactly these two for it.
void interstitialLeaveGuards(const std::string& bidId, const std::string& key) {
    QORInterstitialPresentationController::shared().endPresenting(bidId);
    QORAdTracker::shared().endPresentationDedup(key);
}

// The view's binding did not leave a live ad (measurement refused, or its media failed at once): nothing is shown.
void interstitialRefuseUnbound(const QORInterstitialDisplayModel& model, const char* operation) {
    const std::string& bidId = model.interstitialData.bidId;
    // Freeing the bid here lets a later show of the same bid try again; no finish callback will do
    // it for an ad that was refused.
    interstitialLeaveGuards(bidId, interstitialPresentationKey(model));
    QORLogger::shared().log(QORLogLevel::warning, "interstitial not shown bid=" + bidId + ": the ad could not be bound",
                            QORErrorModule::sdk, std::string(operation));
}

// Trace, bridge, the ad view (pinned into `host` in the view form) and its binding; none when the binding is not
// live.
std::shared_ptr<QORInterstitialAdView> interstitialBindView(std::shared_ptr<QORInterstitialReporter> reporter,
                                                            const QORInterstitialDisplayModel& model,
                                                            platform::ui::View* host, const platform::ui::Rect& frame,
                                                            std::weak_ptr<QORInterstitialAdDelegate> delegate,
                                                            const QORExposureConfig& exposureConfig,
                                                            const char* operation,
                                                            std::shared_ptr<QORInterstitialEventBridge>& bridge) {
    const QORInterstitialAdData& data = model.interstitialData;
    // Recorded before the view exists, so an ad whose binding is refused still has a render start
    // in its trace. A null host means the controller form.
    interstitialTrace(data, QORAdTraceStage::renderStart,
                      host ? "showInterstitialAd on view" : "showInterstitialAd on viewController");
    const QORRequestContext show{.module = QORErrorModule::sdk,
                                 .operation = operation,
                                 .traceId = data.traceId,
                                 .requestId = data.requestId,
                                 .startTime = platform::Clock::current()->now()};
    // The bridge goes back to the caller through the reference because the finish callback, built
    // there, needs it. It is set even when this function then returns null. The delegate stays
    // weak, so showing an ad does not keep the app's delegate alive.
    bridge = std::make_shared<QORInterstitialEventBridge>(std::move(reporter), show, std::move(delegate));
    auto adView = std::make_shared<QORInterstitialAdView>(frame);
    if (host) {
        // The four constraints below fix the view's edges; constraints made from its autoresizing
        // mask would compete with them.
        adView->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The view has to be in the host before the constraints that tie the two together are
        // activated.
        host->addSubview(adView);
        platform::ui::LayoutConstraint::activate({
            adView->topAnchor().equalTo(host->topAnchor()),
            adView->leadingAnchor().equalTo(host->leadingAnchor()),
            adView->trailingAnchor().equalTo(host->trailingAnchor()),
            adView->bottomAnchor().equalTo(host->bottomAnchor()),
        });
    }
    if (!adView->bind(model, bridge, QORAdActionHandler::makeForShownAd(), exposureConfig)) {
        // Dropped before the teardown below, so that neither the reset nor the removal can report
        // a finish for an ad that was not shown.
        adView->onFinished = nullptr;
        adView->prepareForReuse();
        // In the view form the view is already in the host by now, and a refused ad must not stay
        // there. In the controller form it has no parent yet.
        adView->removeFromSuperview();
        interstitialRefuseUnbound(model, operation);
        return nullptr;
    }
    return adView;
}

}  // namespace

// Shows the ad full screen over a controller and returns its container, or null when nothing was
// shown. The work runs inside a lambda that captures the arguments by reference and moves the
// delegate out, so it must run at most once and end before this call returns.
std::shared_ptr<QORInterstitialContainerViewController> QORSdk::showInterstitialAd(
    const QORInterstitialDisplayModel& model, platform::ui::ViewController& host,
    std::weak_ptr<QORInterstitialAdDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&]() -> std::shared_ptr<QORInterstitialContainerViewController> {
        const char* operation = kInterstitialShowOnControllerOperation;
        // A controller outside any window refuses the presentation: the ad would count as shown, hold its bid's
        // guards and never finish.
        if (host.presentedViewController() == nullptr && host.view().window() == nullptr) {
            QORLogger::shared().log(QORLogLevel::warning,
                                    "interstitial not shown bid=" + model.interstitialData.bidId +
                                        ": the presenting controller's view is not in a window",
                                    QORErrorModule::sdk, std::string(operation));
            return nullptr;
        }
        // The window check comes first because it returns without releasing anything; from here on
        // the bid is held.
        if (!interstitialEnterGuards(model, operation)) return nullptr;
        std::shared_ptr<QORInterstitialEventBridge> bridge;
        // No host view is passed, so the ad view comes back without a parent, sized to the host's
        // bounds, and the container takes it.
        auto adView = interstitialBindView(shared_from_this(), model, nullptr, host.view().bounds(),
                                           std::move(delegate), exposureConfig, operation, bridge);
        if (!adView) return nullptr;
        auto container = std::make_shared<QORInterstitialContainerViewController>(adView);
        // The bridge is captured weakly, so this callback does not prolong its life. The model, id
        // and key are copies, so the guards are released even when the bridge is already gone.
        container->onFinished = [weakBridge = std::weak_ptr(bridge), model, bidId = model.interstitialData.bidId,
                                 key = interstitialPresentationKey(model)](QORInterstitialFinishReason reason) {
            // The finish is reported before the bid is freed, so code that onFinish runs directly
            // still finds the bid held, and showing it again from there is refused as a duplicate.
            if (const auto live = weakBridge.lock()) (void)live->onFinish(model, reason);
            interstitialLeaveGuards(bidId, key);
        };
        // A controller that already presents something cannot present a second one, so the
        // container is embedded as a child instead. The order is that of view controller
        // containment: add the child, place its view, then tell it that the move is complete.
        if (host.presentedViewController() != nullptr) {
            host.addChild(container);
            container->view().setFrame(host.view().bounds());
            host.view().addSubview(container->viewPointer());
            container->didMoveToParent(&host);
        } else {
            host.present(container, false);
        }
        // Reported only once the container is presented or embedded. The coordinator can be null,
        // hence the test.
        if (const auto& coordinator = adView->reportCoordinator()) coordinator->onShown();
        return container;
    });
}

// Shows the ad inside a view and returns the ad view itself, or null when refused. There is no
// container here, so the finish callback sits on the ad view and takes it out of the host. There
// is no window check either: in a host without a window the ad is bound and reported as shown, but
// not started by this call.
std::shared_ptr<QORInterstitialAdView> QORSdk::showInterstitialAd(const QORInterstitialDisplayModel& model,
                                                                  platform::ui::View& host,
                                                                  std::weak_ptr<QORInterstitialAdDelegate> delegate,
                                                                  const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&]() -> std::shared_ptr<QORInterstitialAdView> {
        const char* operation = kInterstitialShowOnViewOperation;
        if (!interstitialEnterGuards(model, operation)) return nullptr;
        std::shared_ptr<QORInterstitialEventBridge> bridge;
        auto adView = interstitialBindView(shared_from_this(), model, &host, host.bounds(), std::move(delegate),
                                           exposureConfig, operation, bridge);
        if (!adView) return nullptr;
        // The view stores this callback, so a strong pointer to the view inside it would be a
        // cycle that keeps the view alive for good. The weak one lets a view that its owner drops
        // be destroyed.
        adView->onFinished = [weakBridge = std::weak_ptr(bridge), weakView = std::weak_ptr(adView), model,
                              bidId = model.interstitialData.bidId,
                              key = interstitialPresentationKey(model)](QORInterstitialFinishReason reason) {
            if (const auto live = weakBridge.lock()) (void)live->onFinish(model, reason);
            if (const auto view = weakView.lock()) view->removeFromSuperview();
            interstitialLeaveGuards(bidId, key);
        };
        // The show is reported before the start, so it precedes whatever starting the ad reports.
        if (const auto& coordinator = adView->reportCoordinator()) coordinator->onShown();
        // The view went into the host's window before it was bound, so that move started nothing.
        if (adView->window() != nullptr) adView->startIfNeeded();
        return adView;
    });
}

}  // namespace qor
