// Public: one loaded banner and its own data.
#pragma once

#include <string>
#include <vector>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/banner/QORBannerSize.h"
#include "qor/response/AdResponse.h"

namespace qor {

// A banner's own flat data, as its views read it.
struct QORBannerAdData {
    std::string bidId;
    std::string requestId;
    std::string traceId;
    std::string title;
    std::string descriptionText;
    std::string iconURL;
    // May be empty: a video or HTML banner.
    std::string imageURL;
    std::string backgroundImageURL;
    std::string callToAction;
    QORActionModel action;
    std::vector<std::string> showTrackingURLs;
    std::vector<std::string> clickTrackingURLs;
    std::vector<std::string> closeTrackingURLs;
    QORBannerSize bannerSize;
    QORBannerLayoutMode layoutMode = QORBannerLayoutMode::aspectFill;
    bool showCloseButton = true;
    SharedValue<Bid> rawBid;

    bool operator==(const QORBannerAdData&) const = default;
};

// One loaded banner: its data, the shared model of the same bid, the refresh policy in force and the request
// with the strategy's changes (refresh policy resolved, close button possibly off).
struct QORBannerDisplayModel {
    QORBannerAdData bannerData;
    QORAdDisplayModel displayModel;
    QORBannerRefreshPolicy refreshPolicy;
    QORBannerAdLoadRequest sourceRequest;
    SharedValue<Bid> rawBid;

    // Built from the raw bid on every call.
    QORTrackingURLGroup tracking() const { return rawBid->trackingURLGroup(); }

    bool operator==(const QORBannerDisplayModel&) const = default;
};

}  // namespace qor
