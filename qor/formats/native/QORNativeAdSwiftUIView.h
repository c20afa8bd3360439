// Public: a native ad as a declarative view.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/ViewRepresentable.h"

namespace qor {

class QORNativeAdView;
class QORNativeAdViewDelegate;

// What a declarative native wrapper keeps across updates: the ad view it shows and which ad that is.
class QORNativeAdSwiftUICoordinator {
public:
    std::shared_ptr<QORNativeAdView> nativeView;
    std::optional<std::string> identity;
};

// A native ad as a declarative view: one SDK-rendered native view per place in the host's tree, shown through the
// SDK object's native show path. An update with the same ad (bid, impression and ad id) only passes on whether
// the host page is visible; another ad resets the old view first and shows the new one. Main thread.
class QORNativeAdSwiftUIView final : public platform::ui::ViewRepresentable<QORNativeAdSwiftUICoordinator> {
public:
    QORNativeAdSwiftUIView(QORAdDisplayModel model, std::weak_ptr<QORNativeAdViewDelegate> delegate,
                           QORExposureConfig exposureConfig, bool hostPageVisible);

    QORAdDisplayModel model;
    std::weak_ptr<QORNativeAdViewDelegate> delegate;
    QORExposureConfig exposureConfig;
    bool hostPageVisible;

    // "<bidId>|<impId>|<adId>".
    static std::string identity(const QORAdDisplayModel& model);

    std::shared_ptr<Coordinator> makeCoordinator() const override;
    std::shared_ptr<platform::ui::View> makeUIView(Context& context) const override;
    void updateUIView(platform::ui::View& view, Context& context) const override;
    void dismantleUIView(platform::ui::View& view, Coordinator& coordinator) const override;

private:
    void mountNativeAd(platform::ui::View& container, Coordinator& coordinator) const;
};

}  // namespace qor
