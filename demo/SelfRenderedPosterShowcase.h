#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Loads a native ad for app rendering and a poster from the loopback service and shows them in a headless phone-sized
// window on a virtual clock: the self-rendered ad over a card the host builds from its own views (registered with the
// ad; a tap on its ad label, which is not the ad, then one on its picture), and the poster in a host view through the
// SDK's poster show path (exposure once its picture is there, a tap, then its close button). Prints the host delegates'
// calls with their virtual times, the actions opened, the tracking hits that followed, and a PNG of each into the run's
// output folder. Answers whether every step happened.
bool showSelfRenderedAndPosterAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
