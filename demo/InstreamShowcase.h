#pragma once

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Video inside the host's content, on a virtual clock in a headless phone-sized window: a stand-in content player runs
// a schedule of a pre-roll, a mid-roll pod of two (the second-generation service's VAST pod, its companions on the TLS
// media host media.qor.test) and a post-roll through the content-video controller, printing the content's pauses and
// resumes and the delegate's calls in order; the pod's companion is shown, rendered and tapped. Then an immersive pager
// of three portrait video ads, each page an advertiser of its own, is swiped through, printing each page change, the
// exposures, the neighbour prefetches the media host served and the stale events that were dropped. PNGs of a pod ad
// with its companion and of the pager's first two pages go into the run's output folder. Answers whether every step happened.
bool showInstreamAds(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk);

}  // namespace qordemo
