#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Loads an image interstitial and a video interstitial from the loopback service and shows them through the SDK's show
// paths in a headless phone-sized window on a virtual clock: the image one over the root view controller (exposure, a
// tap on its call to action, then its close button; shown again, with a duplicate show refused meanwhile), the video
// one in a host view, where it plays to its end and the show timeout closes it. Prints the host delegate's calls with
// their virtual times, the finish reasons and the tracking hits that followed; a PNG of each card goes into the run's
// output folder. Answers whether every step happened.
bool showInterstitialAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
