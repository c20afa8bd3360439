// Public: holds one rewarded ad view full screen.
#pragma once

#include <memory>

#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/views/QORAdContainerViewController.h"

namespace qor {

class QORRewardedVideoAdView;

// Holds one rewarded ad view full screen (presented, cross dissolve) or as a child, as every ad container does
// (QORAdContainerViewController.h). Main thread.
class QORRewardedVideoContainerViewController final
    : public QORAdContainerViewController<QORRewardedVideoAdView, QORRewardedVideoFinishReason> {
public:
    using QORAdContainerViewController::QORAdContainerViewController;

    const std::shared_ptr<QORRewardedVideoAdView>& rewardedView() const { return adView_; }
};

}  // namespace qor
