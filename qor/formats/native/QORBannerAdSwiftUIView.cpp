/*
 * Mounts a banner into a clear container view and keeps it there across updates. Creation and
 * update both end in the same mount step, which compares the ad's identity with the one held by
 * the coordinator and either leaves the banner alone or replaces it. The view value carries only
 * inputs; what outlives an update sits in the coordinator, which dismantling empties.
 */
#include "qor/formats/native/QORBannerAdSwiftUIView.h"

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/util/QORMainThread.h"

namespace qor {

QORBannerAdSwiftUIView::QORBannerAdSwiftUIView(QORBannerDisplayModel model, std::weak_ptr<QORBannerAdDelegate> delegate,
                                               QORExposureConfig exposureConfig,
                                               std::optional<QORBannerRefreshPolicy> refreshPolicy,
                                               bool hostPageVisible)
    : model(std::move(model)),
      delegate(std::move(delegate)),
      exposureConfig(exposureConfig),
      refreshPolicy(std::move(refreshPolicy)),
      hostPageVisible(hostPageVisible) {}

std::string QORBannerAdSwiftUIView::identity(const QORBannerDisplayModel& model) {
    // The separator keeps pairs apart that would otherwise join to the same text: "a1" with "2"
    // gives "a1|2", "a" with "12" gives "a|12".
    return model.bannerData.bidId + "|" + model.bannerData.requestId;
}

std::shared_ptr<QORBannerAdSwiftUIView::Coordinator> QORBannerAdSwiftUIView::makeCoordinator() const {
    return std::make_shared<Coordinator>();
}

std::shared_ptr<platform::ui::View> QORBannerAdSwiftUIView::makeUIView(Context& context) const {
    auto container = platform::ui::View::make(platform::ui::Rect{});
    container->setBackgroundColor(platform::ui::Color::clear());
    mountBannerAd(*container, context.coordinator);
    return container;
}

void QORBannerAdSwiftUIView::updateUIView(platform::ui::View& view, Context& context) const {
    mountBannerAd(view, context.coordinator);
    if (context.coordinator.bannerView) context.coordinator.bannerView->setHostPageVisible(hostPageVisible);
}

void QORBannerAdSwiftUIView::dismantleUIView(platform::ui::View& view, Coordinator& coordinator) const {
    // Moving the pointer out empties the coordinator before destroy() runs.
    if (const auto shown = std::move(coordinator.bannerView)) shown->destroy();
    coordinator.bannerView.reset();
    coordinator.identity.reset();
    const auto subviews = view.subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
}

void QORBannerAdSwiftUIView::mountBannerAd(platform::ui::View& container, Coordinator& coordinator) const {
    std::string next = identity(model);
    // The identity is stored even when attaching gave no banner, so the pointer is tested too; the
    // next update then tries again.
    if (coordinator.bannerView && coordinator.identity == next) {
        coordinator.bannerView->setHostPageVisible(hostPageVisible);
        return;
    }
    if (const auto old = std::move(coordinator.bannerView)) old->destroy();
    // Needs a container that a shared pointer already owns, as the one made in makeUIView is.
    const auto shared = container.sharedFromThis();
    auto shown = runOnMainSync(
        [&] { return QORSdk::shared().attachBannerAd(model, shared, delegate, exposureConfig, refreshPolicy); });
    if (shown) shown->setHostPageVisible(hostPageVisible);
    coordinator.bannerView = std::move(shown);
    coordinator.identity = std::move(next);
}

}  // namespace qor
