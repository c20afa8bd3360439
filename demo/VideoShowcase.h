#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Loads a video ad and a full-screen video ad whose video the loopback service's media route serves, and shows them
// through the SDK's show paths in a headless phone-sized window on a virtual clock: the video plays to its end, the
// full-screen one is closed before its skip offset, then the first is shown again. Prints the host delegate's calls,
// what the player played (the remote URL while the video cache downloads it, then the cached file), the downloads of
// the video and the tracking hits that followed; a PNG of each view goes into the run's output folder. Answers whether
// every step happened.
bool showVideoAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
