#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// A host ported from Android, driving the process-wide Android-style managers on a virtual clock around an
// interstitial it loads from the loopback service and presents through the SDK object: each of its touches passes
// ClickValidator and the deduplication manager before it reaches the ad, whose view reports the click (a second tap
// within the second and a tap outside the ad are refused, the same touch handed over twice reaches the ad once), the
// app goes to the background and back through AdLifecycleManager, which asks the ad to close a while later, and the
// host closes it through the AdCloseManager handshake (confirmed 200 ms after it is announced, then the host dismisses
// the ad; a second request is refused); last a UnifiedTimingController session asks the placement's bidding suppliers
// for their prices. Prints each step with its virtual time and a PNG of the interstitial into the run's output folder.
// Answers whether every step happened.
bool showAndroidStyleHost(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
