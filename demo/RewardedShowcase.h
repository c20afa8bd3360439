#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Loads a rewarded video whose video the loopback service's media route serves and presents it from a headless view
// controller on a virtual clock: the pill counts down to the skip point, the video plays to its end, the reward is
// granted and the end card is closed. Prints the host delegate's timeline, the pill's texts and the tracking hits that
// followed; PNGs of the playing view and of the end card go into the run's output folder. Answers whether every step
// happened.
bool showRewardedAd(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
