// Public: the host's request for a banner.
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

// The host's request for a banner, built by field name:
//     QORBannerAdLoadRequest{.mediaSiteId = "…", .tagId = "…", .bannerSize = QORBannerSize::banner320x50}
// Every field has a default, so a request that names only some of them compiles cleanly with warnings on. Stored
// as given; the conversion and the loader apply the bounds.
struct QORBannerAdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // Points; the ad request asks for each side at least 1.
    QORBannerSize bannerSize{};
    // How the creative fills the banner; carried into the display model.
    QORBannerLayoutMode layoutMode = QORBannerLayoutMode::aspectFill;
    // Images wanted; the ad request asks for at least 1.
    std::int64_t imageCount = 1;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // Seconds the load may take before it ends with the status timeout; the loader waits at least 0.1 s.
    double timeout = 5;
    // Whether the shown banner offers a close button; the strategy may switch it off, never on.
    bool showCloseButton = true;
    // When the shown banner replaces its ad. Absent: the configuration's banner refresh default.
    std::optional<QORBannerRefreshPolicy> refreshPolicy{};

    // The load request of ad type 3, each side and the image count at least 1, with a new lower-case UUID as
    // impression id on every call, rendered by the SDK in its default style.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORBannerAdLoadRequest&) const = default;
};

}  // namespace qor
