#pragma once

#include <functional>
#include <memory>

#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/platform/ui/ViewController.h"

namespace qor {

class QORSplashAdView;

// Shows one splash ad view full screen (presented, cross dissolve) or as a child filling its host's view. At the
// view's finish it tells `onFinished` once, then takes itself away the way it came: dismissed when presented,
// removed from its parent otherwise. Going away returns the splash view to its unbound state. Main thread.
class QORSplashContainerViewController final : public platform::ui::ViewController {
public:
    explicit QORSplashContainerViewController(std::shared_ptr<QORSplashAdView> splashView);
    ~QORSplashContainerViewController() override;

    const std::shared_ptr<QORSplashAdView>& splashView() const { return splashView_; }
    std::function<void(QORSplashFinishReason)> onFinished;
    bool didFinish() const { return didFinish_; }

    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::lightContent;
    }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void finish(QORSplashFinishReason reason);

private:
    const std::shared_ptr<QORSplashAdView> splashView_;
    bool didFinish_ = false;
};

}  // namespace qor
