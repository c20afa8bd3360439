#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Loads a splash ad through QORSdk::loadSplashAd from the service's splash fill (two seats: the best usable bid is
// one of two equal 500 bids, behind a 900 bid without a picture), then another whose answer comes after its 0.5 s
// timeout. Prints each result: status, chosen bid, effective countdown and show timeout, tracking lists and ids.
// Answers whether the first loaded and the second timed out.
bool loadSplashAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
