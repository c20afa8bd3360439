// Public: the ad a load delivered, one case per format.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "qor/api/QORAdObject.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/formats/splash/QORSplashDisplayModel.h"
#include "qor/video/QORVideoAdData.h"

namespace qor {

// The ad a load delivered, one case per format, each carrying that format's display model.
class QORLoadedAd final : public QORAdObject {
public:
    struct Native {
        QORAdDisplayModel model;
        bool operator==(const Native&) const = default;
    };
    struct Video {
        QORVideoAdData data;
        bool operator==(const Video&) const = default;
    };
    struct FullScreenVideo {
        QORVideoAdData data;
        bool operator==(const FullScreenVideo&) const = default;
    };
    struct Poster {
        QORAdDisplayModel model;
        bool operator==(const Poster&) const = default;
    };
    struct Banner {
        QORBannerDisplayModel model;
        bool operator==(const Banner&) const = default;
    };
    struct RewardedVideo {
        QORRewardedVideoDisplayModel model;
        bool operator==(const RewardedVideo&) const = default;
    };
    struct Interstitial {
        QORInterstitialDisplayModel model;
        bool operator==(const Interstitial&) const = default;
    };
    struct Splash {
        QORSplashDisplayModel model;
        bool operator==(const Splash&) const = default;
    };
    using Value = std::variant<Native, Video, FullScreenVideo, Poster, Banner, RewardedVideo, Interstitial, Splash>;

    explicit QORLoadedAd(Value value);
    // Copies, moves and destruction out of line, for the same reason as the comparison below.
    QORLoadedAd(const QORLoadedAd& other);
    QORLoadedAd(QORLoadedAd&& other) noexcept;
    QORLoadedAd& operator=(const QORLoadedAd& other);
    QORLoadedAd& operator=(QORLoadedAd&& other) noexcept;
    ~QORLoadedAd() override;
    // The case built in its place from its parts, without a staging copy of the record.
    template <class Case, class... Parts>
    explicit QORLoadedAd(std::in_place_type_t<Case> kind, Parts&&... parts)
        : value_(kind, std::forward<Parts>(parts)...) {}

    const Value& value() const { return value_; }

    // The format of the case.
    QORAdType adType() const override;
    std::string bidId() const override;
    // The display data's own ids where the format's data record has them (banner, rewarded video, interstitial,
    // splash); none otherwise.
    std::optional<std::string> requestId() const override;
    std::optional<std::string> traceId() const override;
    const Bid& rawBid() const;
    // The raw bid's impression id; empty when it has none.
    std::string mediaSiteId() const;
    // For the video cases (rewarded video included), a video URL that is not blank; false for every other case.
    bool hasVideoMaterial() const;

    // Out of line, as the constructor: comparing or moving the eight cases instantiates every model's members.
    bool operator==(const QORLoadedAd& other) const;

private:
    Value value_;
};

}  // namespace qor
