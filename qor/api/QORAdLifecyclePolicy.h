// Public: the unified API's lifecycle defaults and which formats can leave their view.
#pragma once

#include "qor/base/QORAdType.h"

// Fixed answers a host may use to decide how it drives a presentation; nothing in the SDK reads them.
namespace qor::QORAdLifecyclePolicy {

inline constexpr bool defaultShouldStartExposureAfterPresentation = true;
inline constexpr bool defaultShouldStopExposureOnDetach = true;
inline constexpr bool defaultShouldReleaseResourcesOnDestroy = true;

// Formats shown inside a host view that can leave it and come back.
constexpr bool supportsAttachDetach(QORAdType type) { return type == QORAdType::banner || type == QORAdType::poster; }

// Formats that take over the screen on their own once shown.
constexpr bool supportsDirectShow(QORAdType type) {
    return type == QORAdType::splash || type == QORAdType::interstitial || type == QORAdType::rewardedVideo ||
           type == QORAdType::fullScreenVideo;
}

}  // namespace qor::QORAdLifecyclePolicy
