#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// A host written against the unified API alone: one ad spot per format (splash, interstitial, rewarded video, banner,
// native, video, full-screen video, poster), loaded by spot through the SDK object, its Android-style ad-native facade and an
// Android-style loader made from the SDK object, with one delegate per spot; one more spot on the service's slow
// placement preloaded through the preload manager. Each is then shown by spot (the loader's ad as the loaded ad it
// returned) in a headless phone-sized window on a virtual clock, where the user looks, taps and closes, and at last
// every spot is destroyed. Prints, per spot, the unified timeline (the load's bid, videoCached and adDidLoad, then
// every event of the presentation with its virtual time), the ad requests the slow placement cost before and after its
// show, and a PNG of each presentation into the run's output folder. Answers whether every step happened.
bool showUnifiedHost(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
