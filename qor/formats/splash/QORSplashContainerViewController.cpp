#include "qor/formats/splash/QORSplashContainerViewController.h"

#include "qor/formats/splash/QORSplashAdView.h"
#include "qor/views/QORAdContainerViewControllerBody.h"

namespace qor {

template class QORAdContainerViewController<QORSplashAdView, QORSplashFinishReason>;

void QORSplashContainerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // A splash covered by another screen and uncovered again goes on rather than waiting for its timeout.
    if (adView_) adView_->setHostPageVisible(true);
}

}  // namespace qor
