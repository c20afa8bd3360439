#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORAdLoadState.h"
#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/formats/banner/QORBannerSize.h"
#include "qor/network/AdLoadRequest.h"

namespace qor {

// The six outcomes of a banner load, named as every load's.
using QORBannerAdLoadStatus = QORAdLoadState;

// The host's request for a banner. Stored as given; the conversion and the loader apply the bounds.
struct QORBannerAdLoadRequest {
    std::string mediaSiteId{};
    std::string tagId{};
    QORBannerSize bannerSize{};
    QORBannerLayoutMode layoutMode = QORBannerLayoutMode::aspectFill;
    std::int64_t imageCount = 1;
    std::optional<std::int64_t> bidfloor{};
    // The deep-link support flag as the ad request carries it.
    std::int64_t dplink = 0;
    // Seconds; the loader waits at least 0.1 s.
    double timeout = 5;
    // The strategy may switch it off, never on.
    bool showCloseButton = true;
    // Absent: the configuration's banner refresh default.
    std::optional<QORBannerRefreshPolicy> refreshPolicy{};

    // The load request of ad type 3, each side and the image count at least 1, with a new lower-case UUID as
    // impression id on every call, rendered by the SDK in its default style.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORBannerAdLoadRequest&) const = default;
};

}  // namespace qor
