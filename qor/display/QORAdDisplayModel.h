// Public: the display model of a bid and its parts, as the views show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/base/SharedValue.h"
#include "qor/network/QORSDKDisplayStyle.h"
#include "qor/response/AdResponse.h"
#include "qor/response/QORTrackingURLGroup.h"

namespace qor {

class QORAdReportContext;
struct QORAdLoadDecision;

// One image of a bid; the size is the bid's, as the server sent it.
struct QORImageAssetModel {
    std::string url;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;

    bool operator==(const QORImageAssetModel&) const = default;
};

struct QORVideoAssetModel {
    std::string url;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> duration;
    // The container: 1 MP4, 2 QuickTime, 3 AVI; nothing for any other.
    std::optional<std::int64_t> type;

    bool operator==(const QORVideoAssetModel&) const = default;
};

// The app a bid advertises, as the views show it.
struct QORNativeAppInfo {
    std::string appName;
    std::string bundleId;
    std::string iconURL;
    std::string version;
    std::string developer;
    std::string privacyPolicyURL;
    std::string permissionDescription;
    std::string downloadURL;
    std::optional<std::int64_t> appSizeBytes;

    bool operator==(const QORNativeAppInfo&) const = default;
};

// What a tap opens.
struct QORActionModel {
    std::string clickURL;
    std::string deeplinkURL;
    // As the server sent it: 2 means download, 3 install.
    std::optional<std::int64_t> actionType;

    bool operator==(const QORActionModel&) const = default;
};

struct QORNativeAdData {
    std::string title;
    std::string descriptionText;
    std::string iconURL;
    // The first image's URL.
    std::string mainImageURL;
    std::vector<QORImageAssetModel> imageAssets;
    std::string callToAction;
    // The same group as the display model's: the mapper hands both one shared instance.
    SharedValue<QORTrackingURLGroup> tracking;
    std::string advertiserName;
    std::string adLabel;
    std::optional<QORNativeAppInfo> appInfo;

    bool operator==(const QORNativeAdData&) const = default;
};

// One bid as the SDK shows it: cleaned-up texts and images, the advertised app, the click target, an optional
// video, the tracking URLs by event, the bid exactly as received and the placement decision of its load. Built by
// QORDisplayModelMapper; a plain value.
struct QORAdDisplayModel {
    // Never empty when built by the mapper.
    std::string bidId;
    std::string impId;
    std::string adId;
    QORNativeAdData nativeData;
    QORActionModel action;
    std::optional<QORVideoAssetModel> videoAsset;
    // Shared with the native data and the video data made from this model; written through mutate().
    SharedValue<QORTrackingURLGroup> tracking;
    // Shared with every model nested around this one.
    SharedValue<Bid> rawBid;
    SharedOptional<QORAdLoadDecision> strategyDecision;

    QORAdDisplayModel(std::string bidId, std::string impId, std::string adId, QORNativeAdData nativeData,
                      QORActionModel action, std::optional<QORVideoAssetModel> videoAsset,
                      SharedValue<QORTrackingURLGroup> tracking, SharedValue<Bid> rawBid,
                      SharedOptional<QORAdLoadDecision> strategyDecision = std::nullopt);
    // The tracking group made of the show, click and close lists, every other list empty.
    QORAdDisplayModel(std::string bidId, std::string impId, std::string adId, QORNativeAdData nativeData,
                      QORActionModel action, std::optional<QORVideoAssetModel> videoAsset,
                      std::vector<std::string> showTrackingURLs, std::vector<std::string> clickTrackingURLs,
                      std::vector<std::string> closeTrackingURLs, SharedValue<Bid> rawBid,
                      SharedOptional<QORAdLoadDecision> strategyDecision = std::nullopt);

    // The decision's style; the default style without a decision.
    QORSDKDisplayStyle displayStyle() const;
    const std::vector<std::string>& showTrackingURLs() const { return tracking->showTrackingUrls; }
    const std::vector<std::string>& clickTrackingURLs() const { return tracking->clickTrackingUrls; }
    const std::vector<std::string>& closeTrackingURLs() const { return tracking->closeTrackingUrls; }

    // What reporting needs about this ad. The bid and impression ids are the raw bid's as received (untrimmed,
    // an empty id included) when it has them, else the model's. Without a decision: a new request context each
    // call (module report, operation "displayReport", traced by the bid id), the impression id as media site and
    // the ad type `video` when there is a video, else `native`.
    QORAdReportContext reportContext(std::optional<QORAdType> adType = std::nullopt) const;

    // Defaulted out of line: the decision is only declared here.
    bool operator==(const QORAdDisplayModel&) const;
};

}  // namespace qor
