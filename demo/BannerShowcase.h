#pragma once

#include <functional>
#include <string>

#include "demo/ShowcaseHost.h"

namespace qordemo {

// Loads four banners of the embedded service (an image with its app's facts, a carousel, a video and an MRAID page) and
// attaches each through the SDK object's attach call in a phone-sized window, plus the image one again at 300 x 250
// points through presentationHeight. On a virtual clock it waits for each exposure, taps the first banner's
// call-to-action, lets it refresh twice in place and then reach its refresh cap, and destroys them. It prints the host
// delegate's timeline and the tracking hits the service received, and writes a PNG of each banner in each surface
// appearance into the run's output folder. `logged` tells whether the SDK logged a line containing a text. Answers
// whether every banner was exposed, clicked and refreshed as expected.
bool showBanners(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk,
                 const std::function<bool(const std::string&)>& logged);

}  // namespace qordemo
