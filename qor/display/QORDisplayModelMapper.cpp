#include "qor/display/QORDisplayModelMapper.h"

#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/util/StringHashUtils.h"

namespace qor::QORDisplayModelMapper {

namespace {

using platform::text::trimmedNonEmpty;

std::string usableOrEmpty(const std::optional<std::string>& text) { return trimmedNonEmpty(text).value_or(""); }

std::string callToAction(const Bid& bid) {
    if (auto text = trimmedNonEmpty(bid.actionText)) return *text;
    if (bid.actionType == 2) return kDownloadCallToAction;
    if (bid.actionType == 3) return kInstallCallToAction;
    return kDefaultCallToAction;
}

std::string advertiserName(const Bid& bid) {
    if (auto name = trimmedNonEmpty(bid.advertiser)) return *name;
    if (!bid.app) return "";
    if (auto developer = trimmedNonEmpty(bid.app->developer)) return *developer;
    return usableOrEmpty(bid.app->name);
}

}  // namespace

std::string displayBidId(const Bid& bid) {
    for (const auto* id : {&bid.id, &bid.impid, &bid.adid}) {
        if (auto text = trimmedNonEmpty(*id)) return *text;
    }
    if (auto click = trimmedNonEmpty(bid.clickurl)) return "click:" + StringHashUtils::md5(*click);
    if (auto deep = trimmedNonEmpty(bid.deeplink)) return "deep:" + StringHashUtils::md5(*deep);
    return "generated:" + platform::Uuid::random().uuidString();
}

std::optional<QORNativeAppInfo> appInfo(const std::optional<RespApp>& app) {
    if (!app) return std::nullopt;
    QORNativeAppInfo info;
    info.appName = usableOrEmpty(app->name);
    info.bundleId = usableOrEmpty(app->bundle);
    info.iconURL = usableOrEmpty(app->icon);
    info.version = usableOrEmpty(app->appVersion);
    info.developer = usableOrEmpty(app->developer);
    info.privacyPolicyURL = usableOrEmpty(app->privacyPolicy);
    info.permissionDescription = usableOrEmpty(app->permission);
    info.downloadURL = trimmedNonEmpty(app->url).value_or(usableOrEmpty(app->installUrl));
    info.appSizeBytes = app->size;
    return info;
}

std::optional<QORVideoAssetModel> videoAsset(const std::optional<VideoAsset>& video) {
    if (!video) return std::nullopt;
    auto url = trimmedNonEmpty(video->url);
    if (!url) return std::nullopt;
    QORVideoAssetModel asset;
    asset.url = std::move(*url);
    asset.width = video->w && *video->w > 0 ? *video->w : 720;
    asset.height = video->h && *video->h > 0 ? *video->h : 1280;
    asset.duration = video->duration;
    if (video->type) {
        const std::string& type = *video->type;
        if (type.find("mp4") != std::string::npos) {
            asset.type = 1;
        } else if (type.find("mov") != std::string::npos) {
            asset.type = 2;
        } else if (type.find("avi") != std::string::npos) {
            asset.type = 3;
        }
    }
    return asset;
}

QORAdDisplayModel map(const Bid& bid, const std::optional<QORAdLoadDecision>& strategyDecision) {
    return map(SharedValue<Bid>(bid), SharedOptional<QORAdLoadDecision>(strategyDecision));
}

QORAdDisplayModel map(const SharedValue<Bid>& sharedBid, const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const Bid& bid = *sharedBid;
    const SharedValue<QORTrackingURLGroup> tracking(bid.trackingURLGroup());

    QORNativeAdData data;
    data.title = usableOrEmpty(bid.title);
    data.descriptionText = usableOrEmpty(bid.desc);
    data.iconURL = trimmedNonEmpty(bid.icon).value_or(usableOrEmpty(bid.logo));
    if (bid.images) {
        // Entries exactly as received: the views decide what a blank or padded URL is worth.
        for (const std::string& url : *bid.images) data.imageAssets.push_back({url, bid.w, bid.h});
    }
    data.mainImageURL = data.imageAssets.empty() ? "" : data.imageAssets.front().url;
    data.callToAction = callToAction(bid);
    data.tracking = tracking;
    data.advertiserName = advertiserName(bid);
    data.adLabel = kAdLabel;
    data.appInfo = appInfo(bid.app);

    QORActionModel action{usableOrEmpty(bid.clickurl), usableOrEmpty(bid.deeplink), bid.actionType};
    return QORAdDisplayModel(displayBidId(bid), usableOrEmpty(bid.impid), usableOrEmpty(bid.adid), std::move(data),
                             std::move(action), videoAsset(bid.video), tracking, sharedBid,
                             strategyDecision);
}

std::vector<QORAdDisplayModel> map(const AdResponse& response) {
    std::vector<QORAdDisplayModel> models;
    if (!response.seatbid) return models;
    const SharedOptional<QORAdLoadDecision>& decision = response.strategyDecision;
    for (const SeatBid& seat : *response.seatbid) {
        if (!seat.bid) continue;
        for (const Bid& bid : *seat.bid) models.push_back(map(SharedValue<Bid>(bid), decision));
    }
    return models;
}

}  // namespace qor::QORDisplayModelMapper
