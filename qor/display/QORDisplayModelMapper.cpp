#include "qor/display/QORDisplayModelMapper.h"

#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/util/StringHashUtils.h"

namespace qor::QORDisplayModelMapper {

namespace {

using platform::text::trimmedNonEmpty;

std::string usableOrEmpty(const std::optional<std::string>& text) { return trimmedNonEmpty(text).value_or(""); }

bool eventNameIsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

char eventNameLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string normalisedTrackingEventName(std::string_view name) {
    std::string kept;
    kept.reserve(name.size());
    for (char c : name) {
        if (c != '_') kept.push_back(c);
    }
    return platform::text::lowercased(kept);
}

void appendTrimmedURLs(std::vector<std::string>& into, const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        const std::string_view trimmed = platform::text::trimmedView(url);
        if (!trimmed.empty()) into.emplace_back(trimmed);
    }
}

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

bool sameTrackingEvent(std::string_view name, std::string_view other) {
    // Beyond ASCII the full case mapping decides (a Kelvin sign lowers to "k"); the names the ad service sends
    // are compared in place, without building either.
    if (!eventNameIsAscii(name) || !eventNameIsAscii(other)) {
        return normalisedTrackingEventName(name) == normalisedTrackingEventName(other);
    }
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < name.size() && name[i] == '_') ++i;
        while (j < other.size() && other[j] == '_') ++j;
        if (i == name.size() || j == other.size()) return i == name.size() && j == other.size();
        if (eventNameLower(name[i]) != eventNameLower(other[j])) return false;
        ++i;
        ++j;
    }
}

std::vector<std::string> trackingURLs(const std::optional<std::vector<std::string>>& urls,
                                      const std::optional<std::vector<TrackingEvent>>& tracking,
                                      std::string_view event) {
    std::vector<std::string> result;
    if (urls) appendTrimmedURLs(result, *urls);
    if (!result.empty() || !tracking) return result;
    for (const TrackingEvent& entry : *tracking) {
        if (sameTrackingEvent(entry.event, event)) appendTrimmedURLs(result, entry.urls);
    }
    return result;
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
