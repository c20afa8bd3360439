// Public: a banner ad as a declarative view.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/base/QORExposureConfig.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/platform/ui/ViewRepresentable.h"

namespace qor {

class QORBannerAdDelegate;
class QORBannerAdView;

// What a declarative banner wrapper keeps across updates: the banner view it shows and which ad that is.
class QORBannerAdSwiftUICoordinator {
public:
    std::shared_ptr<QORBannerAdView> bannerView;
    std::optional<std::string> identity;
};

// A banner ad as a declarative view: one banner view per place in the host's tree, attached through the SDK
// object. An update with the same ad (bid and request id) only passes on whether the host page is visible;
// another ad destroys the old banner first and attaches the new one. Main thread.
class QORBannerAdSwiftUIView final : public platform::ui::ViewRepresentable<QORBannerAdSwiftUICoordinator> {
public:
    QORBannerAdSwiftUIView(QORBannerDisplayModel model, std::weak_ptr<QORBannerAdDelegate> delegate,
                           QORExposureConfig exposureConfig, std::optional<QORBannerRefreshPolicy> refreshPolicy,
                           bool hostPageVisible);

    QORBannerDisplayModel model;
    std::weak_ptr<QORBannerAdDelegate> delegate;
    QORExposureConfig exposureConfig;
    std::optional<QORBannerRefreshPolicy> refreshPolicy;
    bool hostPageVisible;

    // "<bidId>|<requestId>" of the banner data.
    static std::string identity(const QORBannerDisplayModel& model);

    std::shared_ptr<Coordinator> makeCoordinator() const override;
    std::shared_ptr<platform::ui::View> makeUIView(Context& context) const override;
    void updateUIView(platform::ui::View& view, Context& context) const override;
    void dismantleUIView(platform::ui::View& view, Coordinator& coordinator) const override;

private:
    void mountBannerAd(platform::ui::View& container, Coordinator& coordinator) const;
};

}  // namespace qor
