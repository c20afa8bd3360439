#include "qor/formats/splash/QORSplashDisplayModelMapper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/platform/text/Text.h"
#include "qor/strategy/QORAdLoadDecision.h"

namespace qor {

namespace {

struct SplashBuiltInText {
    std::string_view id;
    std::string_view text;
};

constexpr std::array<SplashBuiltInText, 15> kSplashBuiltInTexts{{
    {"local_detail", "点击进入查看详情"},
    {"local_more", "立即查看更多精彩内容"},
    {"local_experience", "点击进入体验"},
    {"local_explore", "探索更多精彩内容"},
    {"local_new", "开启全新体验"},
    {"local_discover", "发现更多精彩内容"},
    {"local_learn", "点击了解更多内容"},
    {"local_full", "进入查看完整内容"},
    {"local_now", "立即进入查看"},
    {"local_slide", "滑动或点击查看详情"},
    {"local_third_party", "点击进入第三方应用"},
    {"local_app_more", "进入应用查看更多"},
    {"local_related", "查看更多相关内容"},
    {"local_jump", "点击跳转了解详情"},
    {"local_light_touch", "轻触查看更多"},
}};

bool splashNonBlank(const std::optional<std::string>& text) {
    return text && !platform::text::trimmedView(*text).empty();
}

// Whether the bid has what the splash shows: a non-blank video URL, image, icon or logo, the same candidates as
// the model's picture and video. Read from the bid alone, so a bid without them is turned down before its model
// (copies of the bid and its decision among them) is built.
bool hasSplashMaterial(const Bid& bid) {
    if (bid.video && splashNonBlank(bid.video->url)) return true;
    if (bid.images) {
        for (const std::string& image : *bid.images) {
            if (!platform::text::trimmedView(image).empty()) return true;
        }
    }
    return splashNonBlank(bid.icon) || splashNonBlank(bid.logo);
}

// At least `floor`; NaN becomes `floor`.
double splashAtLeast(double value, double floor) { return std::isnan(value) ? floor : std::max(value, floor); }

}  // namespace

std::optional<QORSplashCTAStyleID> splashCTAStyleFromRawValue(std::int64_t rawValue) {
    for (QORSplashCTAStyleID style : allCases<QORSplashCTAStyleID>()) {
        if (static_cast<std::int64_t>(style) == rawValue) return style;
    }
    return std::nullopt;
}

namespace {

// A bid with splash material; every model nested in the answer holds the given bid and decision.
bool mapMaterial(std::optional<QORSplashDisplayModel>& out, const SharedValue<Bid>& sharedBid,
                 const std::string& requestId, const std::string& traceId, std::int64_t countdownSeconds,
                 double showTimeout, const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    const Bid& bid = *sharedBid;
    QORAdDisplayModel model = QORDisplayModelMapper::map(sharedBid, strategyDecision);
    if (model.bidId.empty()) return false;
    // The picture and tracking rules are the banner's, word for word.
    std::string imageURL = QORBannerDisplayModelMapper::primaryImageURL(model, bid);
    const bool hasVideo = model.videoAsset.has_value();
    if (imageURL.empty() && !hasVideo) return false;

    std::int64_t countdown = std::max<std::int64_t>(countdownSeconds, 1);
    double timeout = splashAtLeast(showTimeout, 1.0);
    if (hasVideo) {
        // Kept as the format defines it: a video splash counts down at most 5 s and waits at most 5 s to show,
        // whatever the request or the placement asks.
        countdown = std::min<std::int64_t>(countdown, 5);
        timeout = std::min(timeout, 5.0);
    }
    std::string callToAction = bid.actionText ? platform::text::trimmed(*bid.actionText) : std::string();
    bool skipEnabled = true;
    if (strategyDecision && strategyDecision->displayPolicy.skipEnabled) {
        skipEnabled = *strategyDecision->displayPolicy.skipEnabled;
    }
    QORSplashAdData data{
        .bidId = model.bidId,
        .requestId = requestId,
        .traceId = traceId,
        .title = model.nativeData.title,
        .descriptionText = model.nativeData.descriptionText,
        .iconURL = model.nativeData.iconURL,
        .imageURL = std::move(imageURL),
        .videoAsset = model.videoAsset,
        .callToAction = std::move(callToAction),
        .action = model.action,
        // The fresh model's group is the bid's, built by the same rule: copied, not merged again.
        .showTrackingURLs = model.tracking->showTrackingUrls,
        .clickTrackingURLs = model.tracking->clickTrackingUrls,
        .closeTrackingURLs = model.tracking->closeTrackingUrls,
        .skipTrackingURLs = model.tracking->videoSkipTrackingUrls,
        .countdownSeconds = countdown,
        .showTimeout = timeout,
        .skipEnabled = skipEnabled,
        .isMainAssetClickable = false,
        .showDetailEntry = false,
        .rawBid = sharedBid,
    };
    // Built in its place: a model this large is not moved once more into the answer.
    out.emplace(std::move(data), std::move(model), sharedBid);
    return true;
}

}  // namespace

namespace QORSplashDisplayModelMapper {

std::optional<QORSplashDisplayModel> map(const Bid& bid, const std::string& requestId, const std::string& traceId,
                                         std::int64_t countdownSeconds, double showTimeout,
                                         bool /*allowMainAssetClick*/,
                                         const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    std::optional<QORSplashDisplayModel> model;
    mapInto(model, bid, requestId, traceId, countdownSeconds, showTimeout, strategyDecision);
    return model;
}

bool mapInto(std::optional<QORSplashDisplayModel>& out, const Bid& bid, const std::string& requestId,
             const std::string& traceId, std::int64_t countdownSeconds, double showTimeout,
             const SharedOptional<QORAdLoadDecision>& strategyDecision) {
    // Turned down before anything is copied.
    if (!hasSplashMaterial(bid)) return false;
    return mapMaterial(out, SharedValue<Bid>(bid), requestId, traceId, countdownSeconds, showTimeout, strategyDecision);
}

}  // namespace QORSplashDisplayModelMapper

QORSplashCTAConfig selectSplashCTAStyle(std::string_view serverText, std::string_view firstKeyPart,
                                        std::string_view secondKeyPart, std::string_view seed) {
    const std::string_view trimmedText = platform::text::trimmedView(serverText);
    std::string key;
    key.reserve(seed.size() + firstKeyPart.size() + secondKeyPart.size() + 8);
    key.append(seed).append("|").append(firstKeyPart).append("|").append(secondKeyPart);

    std::uint64_t total = 0;
    for (const auto& row : EnumNames<QORSplashCTAStyleID>::table) total += row.weight;
    total = std::max<std::uint64_t>(total, 1);
    std::uint64_t remainder = fnv1a64(kFNV1a64OffsetBasis, key + "|style") % total;
    QORSplashCTAConfig config;
    for (const auto& row : EnumNames<QORSplashCTAStyleID>::table) {
        if (remainder < row.weight) {
            config.styleID = row.value;
            break;
        }
        remainder -= row.weight;
    }
    if (!trimmedText.empty()) {
        config.textID = "server";
        config.text = std::string(trimmedText);
    } else {
        const auto& row = kSplashBuiltInTexts[fnv1a64(kFNV1a64OffsetBasis, key + "|text") % kSplashBuiltInTexts.size()];
        config.textID = std::string(row.id);
        config.text = std::string(row.text);
    }
    config.randomSeed = std::string(seed);
    return config;
}

}  // namespace qor
