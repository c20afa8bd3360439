#pragma once

#include "demo/ShowcaseHost.h"

namespace qor {
struct QORAdDisplayModel;
}  // namespace qor

namespace qordemo {

// Shows a loaded native ad in the SDK-rendered native view, through the SDK object's native show path, in a phone-sized
// window on a virtual clock: the standard card (exposure, then a tap on its detail button), the compact card capped at
// 200 points (exposure, then its close button), the styled double-image layout, and a declarative wrapper, driven as
// the declarative framework would, switching from the loaded ad to another creative the service answers for the same
// placement. Each shown ad gets its own bid id and tracking URLs. It prints what the host's delegate heard and the tracking hits the service received, and writes a PNG of each
// into the run's output folder. Answers whether every ad was shown as expected.
bool showNativeAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk, const qor::QORAdDisplayModel& ad);

}  // namespace qordemo
