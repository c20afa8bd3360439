// Internal: loaded ads of every format from one bid, for unified API tests.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qor/api/QORLoadedAd.h"
#include "qor/base/QORBannerRefreshPolicy.h"
#include "qor/base/QORRewardedVideoPolicy.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModelMapper.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModelMapper.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

// Loaded ads of every format, mapped from one bid by the formats' own mappers, for tests of the unified API.
namespace qor::testkit::LoadedAdFixtures {

// A bid with a title, a picture at `imageURL` and, unless empty, a 30 s portrait video at `videoURL`.
inline Bid adBid(const std::string& id, const std::string& imageURL, const std::string& videoURL = "",
                 std::optional<std::int64_t> price = std::nullopt) {
    // The texts and links derive from `id`, so ads in one test can be told apart: "a1" gives impid
    // "imp-a1", title "Title a1" and a landing page ending in "/a1". A missing price stays unset
    // rather than becoming 0.
    Bid bid = Bid::make({.id = id,
                         .impid = "imp-" + id,
                         .price = price,
                         .title = "Title " + id,
                         .desc = "Desc",
                         .images = std::vector<std::string>{imageURL},
                         .clickurl = "https://landing.example.com/" + id});
    // Without a URL `bid.video` is left alone, so the bid carries no video asset at all rather
    // than one with an empty address.
    if (!videoURL.empty()) {
        VideoAsset video;
        video.url = videoURL;
        video.w = 720;
        video.h = 1280;
        video.duration = 30;
        bid.video = video;
    }
    return bid;
}

// Unwraps a mapper's optional result. An empty one throws with the format's name in the text, so a
// bid that does not suit the format stops the test here and not at a later access to an empty
// value. `value` is the function's own copy, so moving out of it leaves the caller's object
// untouched.
template <class T>
T mapped(std::optional<T> value, const char* what) {
    if (!value) throw std::runtime_error(std::string("the fixture bid does not map to a ") + what);
    return std::move(*value);
}

// The loaded ad of `type` (custom and draw give none) over the bid; the video formats need a video URL.
inline std::optional<QORLoadedAd> loadedAd(QORAdType type, const Bid& bid) {
    // A bid without an id falls back to "b", which makes the request and trace ids below "req-b"
    // and "trace-b".
    const std::string id = bid.id.value_or("b");
    // Shared by the video, full-screen video, rewarded and interstitial cases, so a change here
    // reaches all four.
    const QORVideoPlaybackConfig playback{
        .autoplayEnabled = true, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = false};
    switch (type) {
        // Native and poster use the same mapper, whose result goes straight into the ad; the other
        // formats' mappers return optionals and therefore go through mapped().
        case QORAdType::native: return QORLoadedAd(QORLoadedAd::Native{QORDisplayModelMapper::map(bid, std::nullopt)});
        case QORAdType::poster: return QORLoadedAd(QORLoadedAd::Poster{QORDisplayModelMapper::map(bid, std::nullopt)});
        case QORAdType::video:
            return QORLoadedAd(
                QORLoadedAd::Video{mapped(QORVideoDisplayModelMapper::map(bid, playback, std::nullopt), "video")});
        // Same model as the plain video case, made with the same arguments; only the wrapping type
        // and the word in the error differ.
        case QORAdType::fullScreenVideo:
            return QORLoadedAd(QORLoadedAd::FullScreenVideo{
                mapped(QORVideoDisplayModelMapper::map(bid, playback, std::nullopt), "full-screen video")});
        case QORAdType::banner: {
            // The request is fixed and does not depend on the bid. The refresh policy passed below
            // is default-constructed, so a change to that type's defaults shows up in this
            // fixture.
            const QORBannerAdLoadRequest request{
                .mediaSiteId = "ms-banner", .tagId = "tag", .bannerSize = QORBannerSize::banner320x50};
            return QORLoadedAd(
                QORLoadedAd::Banner{mapped(QORBannerDisplayModelMapper::map(bid, "req-" + id, "trace-" + id, request,
                                                                            QORBannerRefreshPolicy(), std::nullopt),
                                           "banner")});
        }
        // The policy's values are spelled out here, unlike the banner's: skipping is enabled from
        // second 0 and the reward is tied to the video's completion.
        case QORAdType::rewardedVideo:
            return QORLoadedAd(QORLoadedAd::RewardedVideo{
                mapped(QORRewardedVideoDisplayModelMapper::map(bid, "req-" + id, "trace-" + id, 60, 5, playback,
                                                               QORRewardedVideoPolicy{.skipAfterSeconds = 0,
                                                                                      .autoCloseAfterReward = false,
                                                                                      .skipEnabled = true,
                                                                                      .rewardOnVideoComplete = true,
                                                                                      .maxRewardPerSession = {}},
                                                               std::nullopt),
                       "rewarded video")});
        case QORAdType::interstitial:
            return QORLoadedAd(QORLoadedAd::Interstitial{mapped(
                QORInterstitialDisplayModelMapper::map(bid, "req-" + id, "trace-" + id, 10, playback, std::nullopt),
                "interstitial")});
        case QORAdType::splash:
            return QORLoadedAd(QORLoadedAd::Splash{
                mapped(QORSplashDisplayModelMapper::map(bid, "req-" + id, "trace-" + id, 5, 5, false, std::nullopt),
                       "splash")});
        // Any type without a case above ends here, including one added to the enum later: the
        // caller gets an empty optional and no exception, so it should check the result before
        // using it.
        default: return std::nullopt;
    }
}

}  // namespace qor::testkit::LoadedAdFixtures
