// Internal: the images a bid shows in a display style.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/network/QORSDKDisplayStyle.h"

namespace qor {

struct Bid;

// The images a bid shows in the style: empty for the default style; nothing when the bid carries a video URL or
// an HTML creative, or has fewer distinct usable static images than the style needs; else the first ones needed.
std::optional<std::vector<std::string>> selectImageURLs(QORSDKDisplayStyle style, const Bid& bid);

}  // namespace qor
