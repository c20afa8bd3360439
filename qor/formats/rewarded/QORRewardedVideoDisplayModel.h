// Public: one loaded rewarded video, its data and its reward.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/response/AdResponse.h"
#include "qor/response/QORTrackingURLGroup.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// What the host is promised for watching a rewarded video.
struct QORRewardedInfo {
    std::string rewardId;
    std::string rewardName;
    std::int64_t rewardAmount = 0;
    std::optional<std::string> rewardMetadata;

    bool operator==(const QORRewardedInfo&) const = default;
};

// The rewarded side of a loaded ad: texts, tracking lists, show and skip settings and the reward. The
// constructor raises the show timeout to 1 s and the skip offset to 0; later writes are stored as given.
struct QORRewardedVideoAdData {
    std::string bidId;
    std::string requestId;
    std::string traceId;
    std::string title;
    std::string descriptionText;
    std::string iconURL;
    std::string posterURL;
    std::string callToAction;
    QORActionModel action;
    std::vector<std::string> showTrackingURLs;
    std::vector<std::string> clickTrackingURLs;
    std::vector<std::string> closeTrackingURLs;
    std::vector<std::string> videoStartTrackingURLs;
    std::vector<std::string> videoEndTrackingURLs;
    std::vector<std::string> videoSkipTrackingURLs;
    double showTimeout = 1;
    std::int64_t skipAfterSeconds = 0;
    bool skipEnabled = true;
    bool rewardOnVideoComplete = true;
    std::optional<std::int64_t> maxRewardPerSession;
    QORRewardedInfo rewardedInfo;
    SharedValue<Bid> rawBid;

    QORRewardedVideoAdData(std::string bidId, std::string requestId, std::string traceId, std::string title,
                           std::string descriptionText, std::string iconURL, std::string posterURL,
                           std::string callToAction, QORActionModel action, std::vector<std::string> showTrackingURLs,
                           std::vector<std::string> clickTrackingURLs, std::vector<std::string> closeTrackingURLs,
                           std::vector<std::string> videoStartTrackingURLs,
                           std::vector<std::string> videoEndTrackingURLs,
                           std::vector<std::string> videoSkipTrackingURLs, double showTimeout,
                           std::int64_t skipAfterSeconds, bool skipEnabled, bool rewardOnVideoComplete,
                           std::optional<std::int64_t> maxRewardPerSession, QORRewardedInfo rewardedInfo,
                           SharedValue<Bid> rawBid);

    bool operator==(const QORRewardedVideoAdData&) const = default;
};

// One loaded rewarded video, handed to the host and back for showing.
struct QORRewardedVideoDisplayModel {
    QORRewardedVideoAdData rewardedData;
    // The mapper hands this and the video data's one shared instance.
    SharedValue<QORAdDisplayModel> displayModel;
    QORVideoAdData videoData;
    SharedValue<Bid> rawBid;

    // The public construction never uses the local reward contract; only the loader sets it. Parts handed over
    // are moved in once, not first into a parameter. Out of line: copying the parts instantiates their members.
    QORRewardedVideoDisplayModel(const QORRewardedVideoAdData& rewardedData,
                                 SharedValue<QORAdDisplayModel> displayModel, const QORVideoAdData& videoData,
                                 SharedValue<Bid> rawBid);
    QORRewardedVideoDisplayModel(QORRewardedVideoAdData&& rewardedData, SharedValue<QORAdDisplayModel> displayModel,
                                 QORVideoAdData&& videoData, SharedValue<Bid> rawBid);

    // Each part built in its place by its maker, in member order: the rewarded data's before the video data's.
    template <class MakeRewardedData, class MakeVideoData>
    QORRewardedVideoDisplayModel(std::in_place_t, MakeRewardedData&& makeRewardedData,
                                 SharedValue<QORAdDisplayModel> displayModel, MakeVideoData&& makeVideoData,
                                 SharedValue<Bid> rawBid)
        : rewardedData(makeRewardedData()),
          displayModel(std::move(displayModel)),
          videoData(makeVideoData()),
          rawBid(std::move(rawBid)) {}

    // Loaded with the second-generation transport: the reward depends on neither the reward switch, the cap nor
    // the frequency controller.
    bool usesSDKV2LocalRewardContract() const { return usesSDKV2LocalRewardContract_; }
    void setUsesSDKV2LocalRewardContract(bool value) { usesSDKV2LocalRewardContract_ = value; }

    // The raw bid's tracking URL group, built on every read.
    QORTrackingURLGroup tracking() const { return rawBid->trackingURLGroup(); }

    bool operator==(const QORRewardedVideoDisplayModel&) const = default;

private:
    bool usesSDKV2LocalRewardContract_ = false;
};

}  // namespace qor
