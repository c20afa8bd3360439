// Public: the host's requests for a native ad and a poster.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/display/QORNativeAdRenderMode.h"
#include "qor/network/AdLoadRequest.h"

namespace qor {

// The host's request for a native ad, built by field name:
//     QORNativeAdLoadRequest{.mediaSiteId = "…", .tagId = "…", .width = 1080, .height = 607, .imageCount = 1}
// Every field has a default, so a request that names only some of them compiles cleanly with warnings on. Stored
// and sent as given.
struct QORNativeAdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // The creative size wanted, sent as given.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Images wanted, sent as given.
    std::int64_t imageCount = 0;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // Who draws the ad: the SDK's templates, the host's own views, or the SDK's image-only view.
    QORNativeAdRenderMode renderMode = QORNativeAdRenderMode::sdkTemplate;

    // The load request of ad type 1 with a new lower-case UUID as impression id on every call; rendered by the
    // app when the host renders, else by the SDK's templates, which the strategy may style unless the ad is
    // image-only.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORNativeAdLoadRequest&) const = default;
};

// The host's request for a poster ad, built by field name like the native one; every field has a default.
struct QORPosterAdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId{};
    // The placement (tag) id within the media site.
    std::string tagId{};
    // The poster size wanted, sent as given.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor (the
    // second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor{};
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;

    // The load request of ad type 8 for one image, with a new lower-case UUID as impression id on every call.
    AdLoadRequest toAdLoadRequest() const;

    bool operator==(const QORPosterAdLoadRequest&) const = default;
};

}  // namespace qor
