// Public: the host's own views that show a self-rendered native ad.
#pragma once

#include <memory>
#include <vector>

#include "qor/platform/ui/View.h"

namespace qor {

// The host's own views that show a self-rendered native ad. Every view must be the exposure view or lie inside
// it; the binding holds them strongly while it is registered. A missing (null) view never lies inside.
struct QORNativeAdViewBinding {
    // The ad's container: exposure is measured on it, tap points are in its coordinates and Open Measurement
    // watches it.
    std::shared_ptr<platform::ui::View> exposureView;
    // Taps on these open the ad's action; at least one.
    std::vector<std::shared_ptr<platform::ui::View>> clickableViews;
    // Taps on these (and inside them) never trigger the ad.
    std::vector<std::shared_ptr<platform::ui::View>> nonClickableViews;
    // Shows the ad label.
    std::shared_ptr<platform::ui::View> adLabelView;
    // Shows the advertiser's name.
    std::shared_ptr<platform::ui::View> advertiserInfoView;

    bool operator==(const QORNativeAdViewBinding&) const = default;
};

}  // namespace qor
