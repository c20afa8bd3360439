#pragma once

#include <cstdint>

namespace qordemo {

// Asks the feed API how a host that draws its own feed would lay out the native ad on the demo's phone: the style
// matcher's answer for its image count upright and on its side, a four-image grid given three images, and the
// V2 cell height of the default size rule and of one across the whole screen. Prints each answer.
void showFeedLayout(std::int64_t nativeImageCount);

}  // namespace qordemo
