// The SDK object's rewarded show paths. They live with the rewarded format because the SDK object knows formats
// only by name.
#include <string>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/formats/rewarded/QORRewardedVideoContainerViewController.h"
#include "qor/formats/rewarded/QORRewardedVideoSession.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/util/QORMainThread.h"

namespace qor {

namespace {

// Takes the request and trace ids from the loaded ad, so the error lands in the same trace as the
// load that delivered it. The user text must not be null, because a std::string is built from it.
QORError rewardedShowError(QORErrorCode code, const char* operation, const char* user, std::string debug,
                           const QORRewardedVideoAdData& data, QORErrorDomain domain, QORErrorLevel level,
                           QORErrorStage stage) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    context.requestId = data.requestId;
    context.traceId = data.traceId;
    return QORError(code, std::move(context), std::string(user), std::move(debug), domain, level, stage);
}

// The bid leaves the screen: the guard lets it go, and the tracker is told.
void releaseRewardedGuards(const std::string& bidId, const std::string& presentationKey) {
    // The two use different keys for one bid: for "b1" the guard holds "b1" and the tracker
    // "rewarded|b1". Both were taken at the start of the show and have to be given back together.
    QORRewardedVideoPresentationController::shared().endPresenting(bidId);
    QORAdTracker::shared().endPresentationDedup(presentationKey);
}

}  // namespace

// Claims the bid, binds a view, checks that it can be presented, wires up the end and only then
// puts the container on screen. Once the bid is claimed, each way out has to release it: the
// branch for an unpresentable view does so directly, and a shown ad does so through onFinished. A
// new early return after the claim must release it too, or the bid stays blocked. Null means
// nothing was put on screen.
std::shared_ptr<QORRewardedVideoContainerViewController> QORSdk::showRewardedVideoAd(
    const QORRewardedVideoDisplayModel& model, platform::ui::ViewController& viewController,
    std::weak_ptr<QORRewardedVideoAdDelegate> delegate, const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&]() -> std::shared_ptr<QORRewardedVideoContainerViewController> {
        const QORRewardedVideoAdData& data = model.rewardedData;
        const std::string bidId = data.bidId;
        const std::string key = "rewarded|" + bidId;
        auto& tracker = QORAdTracker::shared();
        // One guard: the bid on screen. While tracing, the refusal is the trace's error.
        if (!QORRewardedVideoPresentationController::shared().beginPresenting(bidId)) {
            if (tracker.isEnabled()) {
                const QORError error =
                    rewardedShowError(QORErrorCode::duplicatePresentation, "showRewardedVideoAd", "重复展示已拦截",
                                      "tracker duplicate presentation bid=" + bidId, data, QORErrorDomain::sdk,
                                      QORErrorLevel::warning, QORErrorStage::lifecycle);
                tracker.recordError(data.traceId, data.requestId, QORAdType::rewardedVideo, bidId, error);
            } else {
                QORLogger::shared().log(QORLogLevel::warning, "rewarded duplicate show blocked bid=" + bidId,
                                        QORErrorModule::sdk, std::string("showRewardedVideoAd"));
            }
            // The delegate is not called for a duplicate, so null is the caller's sign. The claim
            // is left alone because it belongs to the show that already holds it; releasing it
            // here would let a third attempt through.
            return nullptr;
        }
        // The tracker is told, for its count of presentations in flight; its keys are bids the guard holds.
        (void)tracker.beginPresentationDedup(key);
        tracker.record(data.traceId, data.requestId, QORAdType::rewardedVideo, bidId, QORAdTraceStage::renderStart,
                       "showRewardedVideoAd on viewController");
        // The ids are those of the load, so show events join its trace, while the start time is
        // the show's own.
        QORRequestContext context{.module = QORErrorModule::sdk,
                                  .operation = "showRewardedVideoAd",
                                  .traceId = data.traceId,
                                  .requestId = data.requestId,
                                  .startTime = platform::Clock::current()->now()};
        // shared_from_this needs the SDK object to be owned by a shared_ptr and throws otherwise.
        // The delegate is handed on as a weak pointer, so this method does not keep the host's
        // object alive.
        auto bridge = std::make_shared<QORRewardedVideoEventBridge>(
            std::make_shared<QORSdkRewardedVideoReporter>(shared_from_this()), std::move(context), delegate);
        auto view = std::make_shared<QORRewardedVideoAdView>(viewController.view().bounds());
        // Binding comes before the isPresentable check because it can fail, and the check has to
        // see its outcome.
        view->bind(model, bridge, QORAdActionHandler::makeForShownAd(), exposureConfig);
        if (!view->isPresentable()) {
            // A view that could never be left, or a bid refused for ever, is worse than no ad. The host heard
            // why from the binding (if anything failed there) and now hears the end, once.
            releaseRewardedGuards(bidId, key);
            // The bid is already free when onFinish runs on this path; in the onFinished handler
            // below it stays held until onFinish returns.
            QORLogger::shared().log(QORLogLevel::warning, "rewarded video not presentable bid=" + bidId,
                                    QORErrorModule::sdk, std::string("showRewardedVideoAd"));
            (void)bridge->onFinish(model, QORRewardedVideoFinishReason::failed);
            return nullptr;
        }
        auto container = std::make_shared<QORRewardedVideoContainerViewController>(view);
        // The view decided the end, once; this is where the host hears it.
        container->onFinished = [weakBridge = std::weak_ptr(bridge), model, bidId,
                                 key](QORRewardedVideoFinishReason reason) {
            // The closure has its own copies of the model and keys because it outlives this call.
            // It holds the bridge weakly, and the release stands outside the condition so that the
            // bid is freed even when the bridge is gone.
            if (const auto live = weakBridge.lock()) (void)live->onFinish(model, reason);
            releaseRewardedGuards(bidId, key);
        };
        // A controller that is already presenting something cannot present another, so in that
        // case the container becomes a child that fills its view.
        if (viewController.presentedViewController() == nullptr) {
            viewController.present(container, false);
        } else {
            // The usual order for a child controller: add it, size and insert its view, then tell
            // it that the move is done. The container needs the parent's bounds before its view
            // appears.
            viewController.addChild(container);
            container->view().setFrame(viewController.view().bounds());
            viewController.view().addSubview(container->viewPointer());
            container->didMoveToParent(&viewController);
        }
        return container;
    });
}

// Refuses each call: rewarded video needs a view controller, so a plain view gets a failure
// through the delegate and a null result. The view and the exposure settings are not used, and no
// bid is claimed, so there is nothing to release.
std::shared_ptr<QORRewardedVideoAdView> QORSdk::showRewardedVideoAd(const QORRewardedVideoDisplayModel& model,
                                                                    platform::ui::View&,
                                                                    std::weak_ptr<QORRewardedVideoAdDelegate> delegate,
                                                                    const QORExposureConfig&) {
    runShowOnMain([&] {
        const auto host = QORWeakDelegate<QORRewardedVideoAdDelegate>(std::move(delegate))
                              .forEvent("rewardedVideoDidFailPlayback", model.rewardedData.bidId);
        // With the delegate gone there is nobody to tell, and the caller still gets null.
        if (!host) return;
        host->rewardedVideoDidFailPlayback(
            model, rewardedShowError(QORErrorCode::invalidResponseFormat, "showRewardedVideoAdOnView", "响应结构异常",
                                     "rewarded video requires viewController presentation", model.rewardedData,
                                     QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request));
    });
    return nullptr;
}

}  // namespace qor
