// Public: the interstitial's close control.
#pragma once

#include "qor/views/QORAdCloseButton.h"

namespace qor {

// The interstitial's close control: the shared one, restyled by the ad view.
class QORInterstitialCloseButton final : public QORAdCloseButton {
public:
    using QORAdCloseButton::QORAdCloseButton;
};

}  // namespace qor
