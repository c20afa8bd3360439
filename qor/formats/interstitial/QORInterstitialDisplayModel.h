// Public: one loaded interstitial and its own data.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// An interstitial's own flat data, as its views read it. The constructor keeps a show timeout of at least one
// second; a value assigned later is kept as given.
struct QORInterstitialAdData {
    QORInterstitialAdData(std::string bidId, std::string requestId, std::string traceId, std::string title,
                          std::string descriptionText, std::string iconURL, std::string imageURL,
                          std::string backgroundImageURL, std::string callToAction, QORActionModel action,
                          std::vector<std::string> showTrackingURLs, std::vector<std::string> clickTrackingURLs,
                          std::vector<std::string> closeTrackingURLs, double showTimeout, SharedValue<Bid> rawBid);

    std::string bidId;
    std::string requestId;
    std::string traceId;
    std::string title;
    std::string descriptionText;
    std::string iconURL;
    // May be empty for a video interstitial without a poster.
    std::string imageURL;
    std::string backgroundImageURL;
    // May be empty: the views supply their own text.
    std::string callToAction;
    QORActionModel action;
    std::vector<std::string> showTrackingURLs;
    std::vector<std::string> clickTrackingURLs;
    std::vector<std::string> closeTrackingURLs;
    // Seconds on screen before the ad closes itself.
    double showTimeout;
    SharedValue<Bid> rawBid;

    bool operator==(const QORInterstitialAdData&) const = default;
};

// One loaded interstitial: its data, the shared model of the same bid, and its video when it is a video
// interstitial.
struct QORInterstitialDisplayModel {
    // A constructor, not a brace list: a brace-built record this large is zero-filled whole first.
    // Parts handed over are moved in once, not first into a parameter. Out of line: copying the parts instantiates
    // their members.
    QORInterstitialDisplayModel(const QORInterstitialAdData& interstitialData,
                                SharedValue<QORAdDisplayModel> displayModel,
                                const std::optional<QORVideoAdData>& videoData, SharedValue<Bid> rawBid);
    QORInterstitialDisplayModel(QORInterstitialAdData&& interstitialData, SharedValue<QORAdDisplayModel> displayModel,
                                std::optional<QORVideoAdData>&& videoData, SharedValue<Bid> rawBid);

    QORInterstitialAdData interstitialData;
    // The mapper hands this and the video data's one shared instance.
    SharedValue<QORAdDisplayModel> displayModel;
    std::optional<QORVideoAdData> videoData;
    SharedValue<Bid> rawBid;

    bool isVideoInterstitial() const { return videoData.has_value(); }
    // Built from the raw bid on every call.
    QORTrackingURLGroup tracking() const { return rawBid->trackingURLGroup(); }

    bool operator==(const QORInterstitialDisplayModel&) const = default;
};

}  // namespace qor
