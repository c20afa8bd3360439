/*
 * Maps a bid, field by field, to the display model, with one set of small helpers deciding what
 * counts as a usable text. The two single-bid builders, map() and mapShared(), first build the
 * tracking group, then pass that one handle to both the native data and the model, so the two
 * share a block. The response overload walks the seats and calls map() for each bid. Bid and
 * decision travel as shared handles, which the finished model keeps.
 */
#include "qor/display/QORDisplayModelMapper.h"

#include <utility>

#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/util/StringHashUtils.h"

namespace qor::QORDisplayModelMapper {

namespace {

using platform::text::trimmedNonEmpty;

// The trimmed text, or empty for an absent or blank one; built once from a view of the text, not through an
// optional copy.
std::string_view usableView(const std::optional<std::string>& text) {
    // The view points into the caller's string, so it must be used or copied before that string
    // changes or goes away.
    return text ? platform::text::trimmedView(*text) : std::string_view();
}

std::string usableOrEmpty(const std::optional<std::string>& text) { return std::string(usableView(text)); }

// The first usable of `first` and `second`, trimmed; "" when neither is.
std::string firstUsable(const std::optional<std::string>& first, const std::optional<std::string>& second) {
    const std::string_view text = usableView(first);
    return std::string(text.empty() ? usableView(second) : text);
}

// The bid's own text wins over the action type. An absent type compares unequal to both 2 and 3,
// so it gets the default text, as does an unlisted type such as 5.
std::string callToAction(const Bid& bid) {
    if (const std::string_view text = usableView(bid.actionText); !text.empty()) return std::string(text);
    if (bid.actionType == 2) return kDownloadCallToAction;
    if (bid.actionType == 3) return kInstallCallToAction;
    return kDefaultCallToAction;
}

// The bid's advertiser comes first, then the app's developer, then the app's name; without any of
// them the result is empty.
std::string advertiserName(const Bid& bid) {
    if (const std::string_view name = usableView(bid.advertiser); !name.empty()) return std::string(name);
    if (!bid.app) return "";
    return firstUsable(bid.app->developer, bid.app->name);
}

// appInfo(), written straight into the native data's optional.
void writeAppInfo(std::optional<QORNativeAppInfo>& out, const std::optional<RespApp>& app) {
    // Returning before emplace() leaves the optional empty, so an absent app stays distinct from
    // an app whose texts are all blank.
    if (!app) return;
    QORNativeAppInfo& info = out.emplace();
    info.appName = usableOrEmpty(app->name);
    info.bundleId = usableOrEmpty(app->bundle);
    info.iconURL = usableOrEmpty(app->icon);
    info.version = usableOrEmpty(app->appVersion);
    info.developer = usableOrEmpty(app->developer);
    info.privacyPolicyURL = usableOrEmpty(app->privacyPolicy);
    info.permissionDescription = usableOrEmpty(app->permission);
    info.downloadURL = firstUsable(app->url, app->installUrl);
    info.appSizeBytes = app->size;
}

// The bid's group written straight into its shared block.
SharedValue<QORTrackingURLGroup> trackingGroup(const Bid& bid) {
    SharedValue<QORTrackingURLGroup> tracking(std::in_place);
    // The new block has no other holder yet, so it can be filled before the handle is passed on.
    bid.writeTrackingURLGroup(tracking.mutate());
    return tracking;
}

QORNativeAdData nativeData(const Bid& bid, const SharedValue<QORTrackingURLGroup>& tracking) {
    // The group named at once: a default handle would first take, then drop, the process-wide default group.
    QORNativeAdData data{.tracking = tracking};
    data.title = usableOrEmpty(bid.title);
    data.descriptionText = usableOrEmpty(bid.desc);
    data.iconURL = firstUsable(bid.icon, bid.logo);
    if (bid.images) {
        // Entries exactly as received: the views decide what a blank or padded URL is worth.
        data.imageAssets.reserve(bid.images->size());
        // The bid has one width and height for all its images, so each entry gets the same pair,
        // absent values included.
        for (const std::string& url : *bid.images) data.imageAssets.push_back({url, bid.w, bid.h});
    }
    // Takes the first entry even when it is blank; later entries are not searched for a better
    // one.
    if (!data.imageAssets.empty()) data.mainImageURL = data.imageAssets.front().url;
    data.callToAction = callToAction(bid);
    data.advertiserName = advertiserName(bid);
    data.adLabel = kAdLabel;
    writeAppInfo(data.appInfo, bid.app);
    return data;
}

}  // namespace

std::string displayBidId(const Bid& bid) {
    // Pointers avoid copying the three optionals. With id " \n" and impid " i1\t", the first is
    // skipped and the result is "i1".
    for (const auto* id : {&bid.id, &bid.impid, &bid.adid}) {
        if (auto text = trimmedNonEmpty(*id)) return std::move(*text);
    }
    if (auto click = trimmedNonEmpty(bid.clickurl)) return "click:" + StringHashUtils::md5(*click);
    if (auto deep = trimmedNonEmpty(bid.deeplink)) return "deep:" + StringHashUtils::md5(*deep);
    // Differs on each call, so an id needed again must be read from the model and not computed a
    // second time.
    return "generated:" + platform::Uuid::random().uuidString();
}

std::optional<QORNativeAppInfo> appInfo(const std::optional<RespApp>& app) {
    std::optional<QORNativeAppInfo> info;
    writeAppInfo(info, app);
    return info;
}

std::optional<QORVideoAssetModel> videoAsset(const std::optional<VideoAsset>& video) {
    if (!video) return std::nullopt;
    auto url = trimmedNonEmpty(video->url);
    if (!url) return std::nullopt;
    QORVideoAssetModel asset;
    asset.url = std::move(*url);
    // Each side falls back on its own: a width of -1 with a height of 10 gives 720 x 10.
    asset.width = video->w && *video->w > 0 ? *video->w : 720;
    asset.height = video->h && *video->h > 0 ? *video->h : 1280;
    asset.duration = VideoAsset::knownDuration(video->duration);
    if (video->type) {
        const std::string& type = *video->type;
        // The order of the searches matters: "movie.mp4" contains both "mp4" and "mov" and must
        // give 1. A type text that matches none leaves the code unset.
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
    // One handle for both the native data and the model, so they hold the same group and not two
    // equal ones.
    const SharedValue<QORTrackingURLGroup> tracking = trackingGroup(bid);
    return QORAdDisplayModel(displayBidId(bid), usableOrEmpty(bid.impid), usableOrEmpty(bid.adid),
                             nativeData(bid, tracking),
                             QORActionModel{usableOrEmpty(bid.clickurl), usableOrEmpty(bid.deeplink), bid.actionType},
                             videoAsset(bid.video), tracking, sharedBid, strategyDecision);
}

SharedValue<QORAdDisplayModel> mapShared(const SharedValue<Bid>& sharedBid,
                                         const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const Bid& bid = *sharedBid;
    const SharedValue<QORTrackingURLGroup> tracking = trackingGroup(bid);
    // The arguments repeat those of map() in the same order; a change to one builder must be made
    // in the other, or the two forms stop being equal.
    return SharedValue<QORAdDisplayModel>(
        std::in_place, displayBidId(bid), usableOrEmpty(bid.impid), usableOrEmpty(bid.adid), nativeData(bid, tracking),
        QORActionModel{usableOrEmpty(bid.clickurl), usableOrEmpty(bid.deeplink), bid.actionType}, videoAsset(bid.video),
        tracking, sharedBid, strategyDecision);
}

std::vector<QORAdDisplayModel> map(const AdResponse& response) {
    std::vector<QORAdDisplayModel> models;
    if (!response.seatbid) return models;
    const SharedOptional<QORAdLoadDecision>& decision = response.strategyDecision;
    for (const SeatBid& seat : *response.seatbid) {
        // A seat without a bid list is skipped, and an empty list adds nothing, so the result can
        // be shorter than the number of seats.
        if (!seat.bid) continue;
        // Each bid is copied into its own shared block, so the models stay valid after the
        // response is gone.
        for (const Bid& bid : *seat.bid) models.push_back(map(SharedValue<Bid>(bid), decision));
    }
    return models;
}

}  // namespace qor::QORDisplayModelMapper
