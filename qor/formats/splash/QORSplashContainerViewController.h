// Public: shows one splash ad view full screen or inside its host's view.
#pragma once

#include <functional>
#include <memory>

#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/platform/ui/ViewController.h"

namespace qor {

class QORSplashAdView;

// Shows one splash ad view full screen (presented, cross dissolve) or as a child filling its host's view. At the
// view's finish it tells `onFinished`, then takes itself away the way it came: dismissed when presented, removed
// from its parent otherwise. The view decides the finish, once; the container asks it. Taken away by other hands
// (dismissed, removed from its parent, released) it asks the view to finish as dismissed and leaves its removal
// to whoever did it. Going away returns the splash view to its unbound state. Main thread.
class QORSplashContainerViewController final : public platform::ui::ViewController {
public:
    explicit QORSplashContainerViewController(std::shared_ptr<QORSplashAdView> splashView);
    ~QORSplashContainerViewController() override;

    const std::shared_ptr<QORSplashAdView>& splashView() const { return splashView_; }
    std::function<void(QORSplashFinishReason)> onFinished;
    bool didFinish() const;

    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::lightContent;
    }
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didMoveToParent(platform::ui::ViewController* parent) override;

    // The view's finish, forwarded once by the view.
    void finish(QORSplashFinishReason reason);

private:
    // The presentation ended without the view finishing it.
    void finishDismissed();

    const std::shared_ptr<QORSplashAdView> splashView_;
    // Set while this container takes itself away, so that its own removal is not read as someone else's.
    bool removingItself_ = false;
    bool wasEmbedded_ = false;
};

}  // namespace qor
