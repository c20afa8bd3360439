// The video show paths of the SDK object. They build views, so they live with the SDK object above the views.
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/network/AdLoadTrace.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/views/QORFullScreenVideoContainerViewController.h"
#include "qor/views/QORVideoAdView.h"

namespace qor {

// Both show paths come through here; adType alone decides the operation name in the trace and
// whether the view is told it is full screen. The lambda captures the arguments by reference and
// gives back the view, so it has to run before this call returns.
std::shared_ptr<QORVideoAdView> QORSdk::makeVideoAdView(const QORVideoAdData& ad, platform::ui::View& container,
                                                        std::weak_ptr<QORVideoAdViewDelegate> delegate,
                                                        const QORExposureConfig& exposureConfig, QORAdType adType) {
    return runShowOnMain([&] {
        const bool fullScreen = adType == QORAdType::fullScreenVideo;
        QORRequestContext show =
            QORRequestContext::make(QORErrorModule::sdk, fullScreen ? "showFullScreenVideoAd" : "showVideoAd");
        // The trace and the bridge then carry the bid's id. With an empty bidId the id from make
        // stays.
        if (!ad.bidId.empty()) show.requestId = ad.bidId;
        // Traced before the bridge and the view exist, so renderStart comes ahead of what they
        // report.
        traceAdLoad(show, adType, ad.displayModel->impId, QORAdTraceStage::renderStart, show.operation);
        // shared_from_this needs the SDK object to be owned by a shared_ptr already. The delegate
        // travels on as a weak_ptr.
        auto bridge = std::make_shared<QORVideoEventBridge>(shared_from_this(), show, std::move(delegate), adType);
        return QORVideoAdView::show(container, ad, std::move(bridge), QORAdActionHandler::makeForShownAd(),
                                    exposureConfig, fullScreen);
    });
}

std::shared_ptr<QORVideoAdView> QORSdk::showVideoAd(const QORVideoAdData& ad, platform::ui::View& container,
                                                    std::weak_ptr<QORVideoAdViewDelegate> delegate,
                                                    const QORExposureConfig& exposureConfig) {
    return makeVideoAdView(ad, container, std::move(delegate), exposureConfig, QORAdType::video);
}

std::shared_ptr<QORFullScreenVideoContainerViewController> QORSdk::showFullScreenVideoAd(
    const QORVideoAdData& ad, platform::ui::ViewController& presenter, std::weak_ptr<QORVideoAdViewDelegate> delegate,
    const QORExposureConfig& exposureConfig) {
    return runShowOnMain([&] {
        // The weak capture keeps a stored builder from holding the SDK object alive; once the SDK
        // is gone the builder gives a null view.
        auto builder = [weak = weak_from_this()](const QORVideoAdData& model, platform::ui::View& container,
                                                 std::shared_ptr<QORVideoAdViewDelegate> adapter,
                                                 const QORExposureConfig& config) -> std::shared_ptr<QORVideoAdView> {
            const auto sdk = weak.lock();
            if (!sdk) return nullptr;
            // The adapter becomes a weak_ptr in this call, so the builder's caller must keep it
            // alive.
            return sdk->makeVideoAdView(model, container, adapter, config, QORAdType::fullScreenVideo);
        };
        // The host's delegate goes to the container, not to the view, whose events reach the
        // adapter first.
        return QORFullScreenVideoContainerViewController::present(presenter, ad, std::move(builder),
                                                                  std::move(delegate), exposureConfig);
    });
}

}  // namespace qor
