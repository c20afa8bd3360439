// The splash show paths of the SDK object.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/formats/splash/QORSplashContainerViewController.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/util/QORMainThread.h"

namespace qor {

namespace {

void splashShowTrace(const QORSplashDisplayModel& model, const char* detail) {
    QORAdTracker& tracker = QORAdTracker::shared();
    if (!tracker.isEnabled()) return;
    const auto& data = model.splashData;
    if (auto trace = tracker.ensureTrace(data.traceId, data.requestId, QORAdType::splash, data.bidId)) {
        QORAdEventRecorder::shared().record(
            trace->record(QORAdTraceStage::renderStart, detail, platform::Clock::current()->now()));
    }
}

QORRequestContext splashShowContext(const QORSplashDisplayModel& model, const char* operation) {
    return QORRequestContext{.module = QORErrorModule::sdk,
                             .operation = operation,
                             .traceId = model.splashData.traceId,
                             .requestId = model.splashData.requestId,
                             .startTime = platform::Clock::current()->now()};
}

// The delegate hears the finish with the shown model while the bridge and its delegate live.
std::function<void(QORSplashFinishReason)> splashFinishToDelegate(const std::shared_ptr<QORSplashEventBridge>& bridge,
                                                                  const QORSplashDisplayModel& model) {
    return [weakBridge = std::weak_ptr(bridge), model](QORSplashFinishReason reason) {
        const auto live = weakBridge.lock();
        if (live && live->delegate()) live->onFinish(model, reason);
    };
}

}  // namespace

std::shared_ptr<QORSplashContainerViewController> QORSdk::showSplashAd(const QORSplashDisplayModel& model,
                                                                       platform::ui::ViewController& host,
                                                                       std::weak_ptr<QORSplashAdDelegate> delegate,
                                                                       const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&] {
        splashShowTrace(model, "showSplashAd on viewController");
        auto bridge = std::make_shared<QORSplashEventBridge>(
            shared_from_this(), splashShowContext(model, "showSplashAd"), std::move(delegate));
        auto& root = host.view();
        auto splashView = std::make_shared<QORSplashAdView>(root.bounds());
        auto container = std::make_shared<QORSplashContainerViewController>(splashView);
        container->onFinished = splashFinishToDelegate(bridge, model);
        // Loaded before the bind so that a finish during the bind already reaches the delegate.
        (void)container->view();
        splashView->bind(model, bridge, QORAdActionHandler::makeForShownAd(), exposureConfig);
        if (container->didFinish()) return container;
        if (host.presentedViewController() == nullptr) {
            host.present(container, false);
        } else {
            host.addChild(container);
            container->view().setFrame(root.bounds());
            root.addSubview(container->viewPointer());
            container->didMoveToParent(&host);
        }
        // A host outside any window refuses the presentation (or embeds the splash out of sight): the host must
        // still hear an end, also when it kept nothing of what it was given.
        splashView->failUnlessDisplayedByNextTurn(container);
        return container;
    });
}

std::shared_ptr<QORSplashAdView> QORSdk::showSplashAd(const QORSplashDisplayModel& model, platform::ui::View& host,
                                                      std::weak_ptr<QORSplashAdDelegate> delegate,
                                                      const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&] {
        splashShowTrace(model, "showSplashAd on view");
        auto bridge = std::make_shared<QORSplashEventBridge>(
            shared_from_this(), splashShowContext(model, "showSplashAdOnView"), std::move(delegate));
        auto splashView = std::make_shared<QORSplashAdView>(host.bounds());
        splashView->setTranslatesAutoresizingMaskIntoConstraints(false);
        host.addSubview(splashView);
        platform::ui::LayoutConstraint::activate({
            splashView->topAnchor().equalTo(host.topAnchor()),
            splashView->leadingAnchor().equalTo(host.leadingAnchor()),
            splashView->trailingAnchor().equalTo(host.trailingAnchor()),
            splashView->bottomAnchor().equalTo(host.bottomAnchor()),
        });
        splashView->onFinished = [toDelegate = splashFinishToDelegate(bridge, model),
                                  weakView = std::weak_ptr(splashView)](QORSplashFinishReason reason) {
            toDelegate(reason);
            if (const auto view = weakView.lock()) view->removeFromSuperview();
        };
        // The finish callback goes in first so that a finish during the bind already reaches the delegate.
        splashView->bind(model, bridge, QORAdActionHandler::makeForShownAd(), exposureConfig);
        // The host may still put its view into a window during this turn; after that the splash would wait unseen.
        splashView->failUnlessDisplayedByNextTurn();
        return splashView;
    });
}

}  // namespace qor
