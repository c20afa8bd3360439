#pragma once

namespace qor {
struct QORAdDisplayModel;
namespace testkit {
class EmbeddedAdService;
}  // namespace testkit
}  // namespace qor

namespace qordemo {

// Asks the feed API how a host that draws its own feed would lay out the native ad on the demo's phone: the style
// matcher's answer for its image count upright and on its side, a four-image grid given three images, and the
// V2 cell height of the default size rule and of one across the whole screen. Prints each answer, and draws the
// host's feed with the ad's cell at the matched size.
void showFeedLayout(const qor::testkit::EmbeddedAdService& service, const qor::QORAdDisplayModel& ad);

}  // namespace qordemo
