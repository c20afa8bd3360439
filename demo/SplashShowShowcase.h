#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Shows splash ads the way a host does at launch, full screen from a phone-sized window's root view controller on a
// virtual clock: a picture splash run to its end, another whose user taps the call to action and then skip, and a video
// splash (its video from the service's media route) left to its show timeout. Prints the host delegate's calls and the
// tracking hits that followed. Then presents a picture the host holds through the listener-style SplashViewLoader and
// prints the listener's calls. A PNG of the picture, video and loader splashes goes into the run's output folder.
// Answers whether every step happened.
bool showSplashAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
