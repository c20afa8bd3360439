#pragma once

#include <memory>

namespace qor {
class QORAdReporter;
struct QORAdDisplayModel;
namespace testkit {
class EmbeddedAdService;
}
}  // namespace qor

namespace qordemo {

// Shows a loaded native ad the way a host's user would see it: in an image-only view and in an ad object card, each in
// a headless window of a phone's size (banners have their own showcase, demo/BannerShowcase.cpp). On a virtual clock it
// waits for the exposure to be measured, taps the ad (the card's call-to-action) and prints the exposure, click and
// action opened for each, then the tracking hits the service received meanwhile. The pictures come from the loopback
// service; a PNG snapshot of each ad as laid out goes into the run's output folder. Answers whether every view was
// exposed and clicked.
bool showAdViews(qor::testkit::EmbeddedAdService& service, std::shared_ptr<qor::QORAdReporter> reporter,
                 const qor::QORAdDisplayModel& ad);

}  // namespace qordemo
