#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// A host ported from Android, driving the Android-style facades on a virtual clock around an interstitial it
// loads from the loopback service: each tap passes ClickValidator and the deduplication manager before the SDK
// reports the click (a second tap within the second is refused, the same tap forwarded twice is reported once),
// the host's close goes through the AdCloseManager handshake (confirmed 200 ms after it is announced; a second
// request refused), the app goes to the background and back through AdLifecycleManager (which asks the ads still
// on screen to close a while later), and a UnifiedTimingController session asks the placement's bidding suppliers
// for their prices. Prints each step with its virtual time. Answers whether every step happened.
bool showAndroidStyleHost(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
