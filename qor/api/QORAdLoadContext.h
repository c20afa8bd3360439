// Public: what one unified load asks for, one case per format.
#pragma once

#include <optional>
#include <variant>

#include "qor/base/QORAdType.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/formats/banner/QORBannerAdLoadRequest.h"
#include "qor/formats/interstitial/QORInterstitialAdLoadRequest.h"
#include "qor/formats/native/QORNativeAdLoadRequest.h"
#include "qor/formats/rewarded/QORRewardedVideoLoadRequest.h"
#include "qor/formats/splash/QORSplashAdLoadRequest.h"
#include "qor/network/AdLoadRequest.h"
#include "qor/video/QORVideoAdLoadRequest.h"

namespace qor {

// What one unified load asks for: one case per loadable format, each with that format's request.
class QORAdLoadContext {
public:
    struct Splash {
        QORSplashAdLoadRequest request;
    };
    struct Interstitial {
        QORInterstitialAdLoadRequest request;
    };
    struct RewardedVideo {
        QORRewardedVideoLoadRequest request;
    };
    struct Banner {
        QORBannerAdLoadRequest request;
    };
    struct Native {
        AdLoadRequest request;
    };
    struct Video {
        AdLoadRequest request;
        std::optional<QORVideoPlaybackConfig> playbackConfig;
    };
    struct FullScreenVideo {
        QORFullScreenVideoAdLoadRequest request;
    };
    struct Poster {
        QORPosterAdLoadRequest request;
    };
    using Value = std::variant<Splash, Interstitial, RewardedVideo, Banner, Native, Video, FullScreenVideo, Poster>;

    // Out of line: moving the eight cases instantiates every request's members.
    explicit QORAdLoadContext(Value value);

    const Value& value() const { return value_; }
    Value& value() { return value_; }

    // The format named by the case: a video context is video whatever numeric ad type its request carries.
    QORAdType adType() const {
        static constexpr QORAdType kByCase[] = {
            QORAdType::splash, QORAdType::interstitial, QORAdType::rewardedVideo,   QORAdType::banner,
            QORAdType::native, QORAdType::video,        QORAdType::fullScreenVideo, QORAdType::poster};
        return kByCase[value_.index()];
    }

private:
    Value value_;
};

}  // namespace qor
