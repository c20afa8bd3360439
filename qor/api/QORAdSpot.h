#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORAdType.h"

namespace qor {

// The unified API's description of one placement. Only the fields are here so far; the builder and the load
// context join them with the load API.
class QORAdSpot {
public:
    std::string id;
    std::string mediaSiteId;
    std::string tagId;
    QORAdType adType = QORAdType::custom;
    bool autoPlay = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::int64_t> bidfloor;
    std::int64_t adCount = 0;
    std::int64_t imageCount = 0;
    bool dplink = false;
};

}  // namespace qor
