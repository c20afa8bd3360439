// Public: holds one rewarded ad view full screen.
#pragma once

#include <functional>
#include <memory>

#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/platform/ui/ViewController.h"

namespace qor {

class QORRewardedVideoAdView;

// Holds one rewarded ad view full screen, forwards its finish reason and then takes itself away (dismissed when
// presented, detached when embedded as a child). The view decides the finish, once; the container only asks it.
// A container that goes away by other hands (dismissed by someone else, removed from its parent, released) asks
// the view to finish with `dismissed` instead, and leaves its removal to whoever did it. Main thread.
class QORRewardedVideoContainerViewController final : public platform::ui::ViewController {
public:
    // Full-screen presentation, cross dissolve.
    explicit QORRewardedVideoContainerViewController(std::shared_ptr<QORRewardedVideoAdView> rewardedView);
    ~QORRewardedVideoContainerViewController() override;

    const std::shared_ptr<QORRewardedVideoAdView>& rewardedView() const { return rewardedView_; }
    std::function<void(QORRewardedVideoFinishReason)> onFinished;
    bool didFinish() const;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void didMoveToParent(platform::ui::ViewController* parent) override;

    // The view's finish, forwarded once by the view.
    void handleFinished(QORRewardedVideoFinishReason reason);

private:
    // The presentation ended without the view finishing it.
    void finishDismissed();

    const std::shared_ptr<QORRewardedVideoAdView> rewardedView_;
    // Set while this container takes itself away, so that its own removal is not read as someone else's.
    bool removingItself_ = false;
    bool wasEmbedded_ = false;
};

}  // namespace qor
