// Public: the format-neutral load request every format's request converts to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/network/QORAdRenderMode.h"
#include "qor/network/QORSDKDisplayStyle.h"

namespace qor {

// The format-neutral load request every per-format request converts to, read by the ad request service.
struct AdLoadRequest {
    // The placement's media site id.
    std::string mediaSiteId;
    // The ad service's numeric ad type: 1 native, 2 splash, 3 banner, 4 rewarded video, 5 interstitial, 6 video,
    // 7 full-screen video, 8 poster, 9 draw.
    std::int64_t adType = 0;
    // The impression's id; the per-format requests make a new lower-case UUID for each load.
    std::string impId;
    // The placement (tag) id within the media site; when blank, the ad request names the media site id instead.
    std::string tagId;
    // The creative size wanted.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Images wanted.
    std::int64_t imageCount = 0;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan). Absent: no floor, and the ad
    // request leaves its "bidfloor" out (the second-generation route also reads a floor below 1 as none).
    std::optional<std::int64_t> bidfloor;
    // Whether the app opens deep links: 1 asks the ad service for ads whose click may open an app by deep link,
    // 0 for none. Sent as given; on the second-generation route 1 fails a load whose placement allows none.
    std::int64_t dplink = 0;
    // Package names to scan, as one text. Carried, never sent: the installed packages an ad request lists come
    // from the configuration's media request data. The per-format requests leave it empty.
    std::string scanPackages;
    // How the ad is to be rendered; automatic unless the format's request says otherwise.
    QORAdRenderMode renderMode = QORAdRenderMode::automatic;
    // Internal to the SDK: the style to render with, and whether the strategy may choose one.
    QORSDKDisplayStyle displayStyle = QORSDKDisplayStyle::defaultStyle;
    bool allowsSDKDisplayStyle = true;

    AdLoadRequest() = default;
    // The public construction: every public field, in order; the display style starts as the default style and
    // may be chosen by the strategy.
    AdLoadRequest(std::string mediaSiteId, std::int64_t adType, std::string impId, std::string tagId,
                  std::int64_t width, std::int64_t height, std::int64_t imageCount,
                  std::optional<std::int64_t> bidfloor, std::int64_t dplink, std::string scanPackages,
                  QORAdRenderMode renderMode)
        : mediaSiteId(std::move(mediaSiteId)),
          adType(adType),
          impId(std::move(impId)),
          tagId(std::move(tagId)),
          width(width),
          height(height),
          imageCount(imageCount),
          bidfloor(bidfloor),
          dplink(dplink),
          scanPackages(std::move(scanPackages)),
          renderMode(renderMode) {}

    bool operator==(const AdLoadRequest&) const = default;
};

}  // namespace qor
