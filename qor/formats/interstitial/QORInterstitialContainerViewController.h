// Public: the full-screen controller an interstitial is shown in.
#pragma once

#include <functional>
#include <memory>

#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/platform/ui/ViewController.h"

namespace qor {

class QORInterstitialAdView;

// The full-screen view controller an interstitial ad view sits in when shown over a host view controller: it
// dims what lies behind, pins the ad view to its edges, turns the ad view's finish into one finish of its own
// (onFinished, then it dismisses itself or leaves its parent). Taken away by the host before the ad finished, it
// ends the display as dismissed. Made in code only. Main thread.
class QORInterstitialContainerViewController final : public platform::ui::ViewController {
public:
    explicit QORInterstitialContainerViewController(std::shared_ptr<QORInterstitialAdView> interstitialView);
    ~QORInterstitialContainerViewController() override;

    std::function<void(QORInterstitialFinishReason)> onFinished;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void didMoveToParent(platform::ui::ViewController* parent) override;

    const std::shared_ptr<QORInterstitialAdView>& interstitialView() const { return interstitialView_; }
    bool didFinish() const { return didFinish_; }

private:
    void finish(QORInterstitialFinishReason reason);

    const std::shared_ptr<QORInterstitialAdView> interstitialView_;
    bool didFinish_ = false;
    bool wasEmbedded_ = false;
};

}  // namespace qor
