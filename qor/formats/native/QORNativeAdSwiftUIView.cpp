/*
 * Shows an SDK-rendered native ad in a clear container view and keeps it there across updates.
 * Creation and update share one mount step, which compares the ad's identity with the
 * coordinator's and either passes on page visibility or swaps the ad view. The coordinator holds
 * the shown view and its identity between calls, and dismantling clears both.
 */
#include "qor/formats/native/QORNativeAdSwiftUIView.h"

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/util/QORMainThread.h"

namespace qor {

QORNativeAdSwiftUIView::QORNativeAdSwiftUIView(QORAdDisplayModel model, std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                               QORExposureConfig exposureConfig, bool hostPageVisible)
    : model(std::move(model)),
      delegate(std::move(delegate)),
      exposureConfig(exposureConfig),
      hostPageVisible(hostPageVisible) {}

std::string QORNativeAdSwiftUIView::identity(const QORAdDisplayModel& model) {
    // All three ids count: a model that differs only in its ad id is another ad and replaces the
    // view.
    return model.bidId + "|" + model.impId + "|" + model.adId;
}

std::shared_ptr<QORNativeAdSwiftUIView::Coordinator> QORNativeAdSwiftUIView::makeCoordinator() const {
    return std::make_shared<Coordinator>();
}

std::shared_ptr<platform::ui::View> QORNativeAdSwiftUIView::makeUIView(Context& context) const {
    auto container = platform::ui::View::make(platform::ui::Rect{});
    container->setBackgroundColor(platform::ui::Color::clear());
    mountNativeAd(*container, context.coordinator);
    return container;
}

void QORNativeAdSwiftUIView::updateUIView(platform::ui::View& view, Context& context) const {
    mountNativeAd(view, context.coordinator);
    if (context.coordinator.nativeView) context.coordinator.nativeView->setHostPageVisible(hostPageVisible);
}

void QORNativeAdSwiftUIView::dismantleUIView(platform::ui::View& view, Coordinator& coordinator) const {
    if (const auto shown = std::move(coordinator.nativeView)) {
        // The ad is unbound before the view leaves its window, so the detachment finds no event
        // coordinator or tracker to act on.
        shown->prepareForReuse();
        shown->removeFromSuperview();
    }
    coordinator.nativeView.reset();
    coordinator.identity.reset();
    const auto subviews = view.subviews();
    // Removes what is still in the container, walking the list taken before the first removal.
    for (const auto& subview : subviews) subview->removeFromSuperview();
}

void QORNativeAdSwiftUIView::mountNativeAd(platform::ui::View& container, Coordinator& coordinator) const {
    std::string next = identity(model);
    if (coordinator.nativeView && coordinator.identity == next) {
        coordinator.nativeView->setHostPageVisible(hostPageVisible);
        return;
    }
    // The old view is unbound and taken out before the new one is shown, so the container does not
    // hold two ads at once.
    if (const auto old = std::move(coordinator.nativeView)) {
        old->prepareForReuse();
        old->removeFromSuperview();
    }
    auto shown =
        runOnMainSync([&] { return QORSdk::shared().showNativeAd(model, container, delegate, exposureConfig); });
    shown->setHostPageVisible(hostPageVisible);
    coordinator.nativeView = std::move(shown);
    coordinator.identity = std::move(next);
}

}  // namespace qor
