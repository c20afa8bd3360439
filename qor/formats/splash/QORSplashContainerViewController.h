// Public: shows one splash ad view full screen or inside its host's view.
#pragma once

#include <memory>

#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/views/QORAdContainerViewController.h"

namespace qor {

class QORSplashAdView;

// Shows one splash ad view full screen (presented, cross dissolve) or as a child filling its host's view, as
// every ad container does (QORAdContainerViewController.h), under a light status bar. Main thread.
class QORSplashContainerViewController final
    : public QORAdContainerViewController<QORSplashAdView, QORSplashFinishReason> {
public:
    using QORAdContainerViewController::QORAdContainerViewController;

    const std::shared_ptr<QORSplashAdView>& splashView() const { return adView_; }

    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::lightContent;
    }
    void viewDidAppear(bool animated) override;
};

}  // namespace qor
