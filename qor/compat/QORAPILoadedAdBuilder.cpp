/*
 * A switch on the ad format picks a mapper, hands it the bid with the constants below and wraps
 * the resulting model in the matching QORLoadedAd case. Formats whose models carry ids first run a
 * lambda that settles the request and trace ids from the data, the supplier and the bid. A mapper
 * that gives no model and a format that isn't built both end as nullopt, so the caller can't tell
 * the two apart. Nothing is kept between calls.
 */
#include "qor/compat/QORAPILoadedAdBuilder.h"

#include <string>

#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/base/QORRewardedVideoPolicy.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/bidding/APIAdDataReader.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/platform/text/Uuid.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

namespace qor::QORAPILoadedAdBuilder {

namespace {

constexpr std::int64_t kAPISplashCountdownSeconds = 5;
// Passed for image and video splashes alike, but a model with a video comes out with 5, so a
// change here may not move the timeout of a video splash.
constexpr double kAPISplashShowTimeout = 6;
constexpr double kAPIInterstitialShowTimeout = 30;
constexpr double kAPIRewardedShowTimeout = 60;
// Goes to the mapper both as an argument of its own and inside the policy, so one constant keeps
// the two limits equal.
constexpr std::int64_t kAPIRewardedSkipAfterSeconds = 15;

// Autoplay, start muted, resume when visible, autoplay only after exposure.
constexpr QORVideoPlaybackConfig kAPIPlaybackConfig{
    .autoplayEnabled = true, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = true};

// The banner mapper takes a load request beside the bid, so one is filled in from fixed values.
// Only the site and tag ids come from the bid, and the refresh policy from the caller.
QORBannerAdLoadRequest apiBannerRequest(const Bid& bid, const QORBannerRefreshPolicy& refreshPolicy) {
    QORBannerAdLoadRequest request;
    // A bid without an impression id gives an empty site id rather than a failure. The tag id
    // copies the settled value, so this line has to come first: "imp-1" ends up in both.
    request.mediaSiteId = bid.impid.value_or(std::string());
    request.tagId = request.mediaSiteId;
    request.bannerSize = QORBannerSize::banner320x50;
    request.layoutMode = QORBannerLayoutMode::aspectFill;
    request.imageCount = 1;
    request.bidfloor = std::nullopt;
    request.dplink = 0;
    request.timeout = 3;
    request.showCloseButton = false;
    request.refreshPolicy = refreshPolicy;
    return request;
}

// The caller names Case, while Model is deduced from the mapper's result. Case must be
// brace-initializable from a Model.
template <class Case, class Model>
std::optional<QORLoadedAd> apiWrap(std::optional<Model> model) {
    if (!model) return std::nullopt;
    return QORLoadedAd(Case{std::move(*model)});
}

}  // namespace

std::optional<QORLoadedAd> buildLoadedAd(const Bid& bid, const platform::JsonObject& adData,
                                         const std::shared_ptr<SdkSupplier>& supplier, QORAdType adType) {
    // Only the splash, interstitial, rewarded and banner mappers keep the ids; the others need none.
    const auto ids = [&] {
        std::optional<std::string> requestId = APIAdDataReader::requestIdOf(adData, supplier);
        if (!requestId) requestId = bid.id;
        // From here on requestId holds a value, which the dereferences below rely on.
        if (!requestId) requestId = platform::Uuid::random().lowerString();
        // The trace id must be settled before the return moves the request id away. With "req-1"
        // and no trace id in the data, both become "req-1".
        std::string traceId = APIAdDataReader::traceIdOf(adData).value_or(*requestId);
        return std::pair{std::move(*requestId), std::move(traceId)};
    };
    switch (adType) {
        case QORAdType::splash: {
            const auto [requestId, traceId] = ids();
            return apiWrap<QORLoadedAd::Splash>(QORSplashDisplayModelMapper::map(
                bid, requestId, traceId, kAPISplashCountdownSeconds, kAPISplashShowTimeout, false, std::nullopt));
        }
        case QORAdType::interstitial: {
            const auto [requestId, traceId] = ids();
            return apiWrap<QORLoadedAd::Interstitial>(QORInterstitialDisplayModelMapper::map(
                bid, requestId, traceId, kAPIInterstitialShowTimeout, kAPIPlaybackConfig, std::nullopt));
        }
        case QORAdType::rewardedVideo: {
            const auto [requestId, traceId] = ids();
            QORRewardedVideoPolicy policy;
            policy.skipAfterSeconds = kAPIRewardedSkipAfterSeconds;
            policy.skipEnabled = true;
            policy.rewardOnVideoComplete = true;
            policy.maxRewardPerSession = std::nullopt;
            return apiWrap<QORLoadedAd::RewardedVideo>(QORRewardedVideoDisplayModelMapper::map(
                bid, requestId, traceId, kAPIRewardedShowTimeout, kAPIRewardedSkipAfterSeconds, kAPIPlaybackConfig,
                policy, std::nullopt));
        }
        case QORAdType::banner: {
            const auto [requestId, traceId] = ids();
            // The same policy goes into the request and straight to the mapper, so the two copies
            // in the model agree. The leading false turns refresh off, whatever the other numbers
            // are.
            const QORBannerRefreshPolicy refreshPolicy(false, 30, 5, std::nullopt);
            return apiWrap<QORLoadedAd::Banner>(QORBannerDisplayModelMapper::map(
                bid, requestId, traceId, apiBannerRequest(bid, refreshPolicy), refreshPolicy, std::nullopt));
        }
        // No empty check is made for native and poster: even a bid read from an empty data object
        // becomes an ad.
        case QORAdType::native: return QORLoadedAd(QORLoadedAd::Native{QORDisplayModelMapper::map(bid, std::nullopt)});
        case QORAdType::poster: return QORLoadedAd(QORLoadedAd::Poster{QORDisplayModelMapper::map(bid, std::nullopt)});
        case QORAdType::video:
            // Mapping takes two steps, from bid to general display model and from there to a video
            // model. The second gives nothing for an ad with images only, and apiWrap turns that
            // into nullopt.
            return apiWrap<QORLoadedAd::Video>(
                QORVideoDisplayModelMapper::map(QORDisplayModelMapper::map(bid, std::nullopt), kAPIPlaybackConfig));
        case QORAdType::fullScreenVideo:
            return apiWrap<QORLoadedAd::FullScreenVideo>(
                QORVideoDisplayModelMapper::map(QORDisplayModelMapper::map(bid, std::nullopt), kAPIPlaybackConfig));
        case QORAdType::draw:
        case QORAdType::custom: return std::nullopt;
    }
    // Every case above returns, so this serves only a value that none of them names.
    return std::nullopt;
}

}  // namespace qor::QORAPILoadedAdBuilder
