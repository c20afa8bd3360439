// The SDK object's native show path. It builds the native view, so it lives with the native format.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/network/AdLoadTrace.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/util/QORMainThread.h"

namespace qor {

// The work runs inside runShowOnMain and its lambda takes the arguments by reference, so the
// caller has to be held until the bound view comes back.
std::shared_ptr<QORNativeAdView> QORSdk::showNativeAd(const QORAdDisplayModel& model, platform::ui::View& container,
                                                      std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                                      const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&] {
        QORRequestContext show = QORRequestContext::make(QORErrorModule::sdk, "showNativeAd");
        // The raw bid's id, when there is one, replaces the context's request id before the trace
        // below and the bridge further down use it.
        if (model.rawBid->id) show.requestId = *model.rawBid->id;
        traceAdLoad(show, QORAdType::native, model.impId, QORAdTraceStage::renderStart, show.operation);

        auto view = std::make_shared<QORNativeAdView>();
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        container.addSubview(view);
        // The bottom is only an upper bound, so the ad keeps its own height: in a container of 375
        // by 600 a styled ad may be 218 high.
        platform::ui::LayoutConstraint::activate({
            view->topAnchor().equalTo(container.topAnchor()),
            view->leadingAnchor().equalTo(container.leadingAnchor()),
            view->trailingAnchor().equalTo(container.trailingAnchor()),
            view->bottomAnchor().atMost(container.bottomAnchor()),
        });

        // This moves the context away, so the render trace has to be written earlier.
        auto bridge = std::make_shared<QORAdEventBridge>(shared_from_this(), std::move(show), std::move(delegate));
        view->bind(model, std::move(bridge), QORAdActionHandler::makeForShownAd(), exposureConfig);
        view->setHostPageVisible(true);
        // With autoStart off, the host starts the exposure itself through the same method on the
        // returned view.
        if (exposureConfig.autoStart) view->startExposureTrackingIfNeeded();
        return view;
    });
}

}  // namespace qor
