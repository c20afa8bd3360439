/*
 * Answers questions about a delivered ad by looking at which case of the one variant it holds.
 * Most answers go through std::visit with one lambda per case, so a case added to the variant
 * stops the build until it is handled; the two optional ids use std::get_if and fall through to
 * none instead. The media site id is read from the raw bid, so it follows the same dispatch.
 * Nothing is cached: each call reads the stored value afresh.
 */
#include "qor/api/QORLoadedAd.h"

namespace qor {

namespace {

// Gathers several lambdas into one object whose call operators overload each other, so std::visit
// picks the lambda by the type of the case held.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang 16 does not deduce an aggregate's arguments without it.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

QORLoadedAd::QORLoadedAd(Value value) : value_(std::move(value)) {}
QORLoadedAd::QORLoadedAd(const QORLoadedAd& other) = default;
QORLoadedAd::QORLoadedAd(QORLoadedAd&& other) noexcept = default;
QORLoadedAd& QORLoadedAd::operator=(const QORLoadedAd& other) = default;
QORLoadedAd& QORLoadedAd::operator=(QORLoadedAd&& other) noexcept = default;
QORLoadedAd::~QORLoadedAd() = default;

// Two variants are equal when they hold the same case and equal contents, so a Native and a Poster
// with the same model differ.
bool QORLoadedAd::operator==(const QORLoadedAd& other) const { return value_ == other.value_; }

QORAdType QORLoadedAd::adType() const {
    return std::visit(
        Overloaded{[](const Native&) { return QORAdType::native; }, [](const Video&) { return QORAdType::video; },
                   [](const FullScreenVideo&) { return QORAdType::fullScreenVideo; },
                   [](const Poster&) { return QORAdType::poster; }, [](const Banner&) { return QORAdType::banner; },
                   [](const RewardedVideo&) { return QORAdType::rewardedVideo; },
                   [](const Interstitial&) { return QORAdType::interstitial; },
                   [](const Splash&) { return QORAdType::splash; }},
        value_);
}

// The id sits at a different depth per format, hence one lambda each; std::visit needs them all to
// return the same type.
std::string QORLoadedAd::bidId() const {
    return std::visit(
        Overloaded{[](const Native& c) { return c.model.bidId; }, [](const Video& c) { return c.data.bidId; },
                   [](const FullScreenVideo& c) { return c.data.bidId; }, [](const Poster& c) { return c.model.bidId; },
                   [](const Banner& c) { return c.model.bannerData.bidId; },
                   [](const RewardedVideo& c) { return c.model.rewardedData.bidId; },
                   [](const Interstitial& c) { return c.model.interstitialData.bidId; },
                   [](const Splash& c) { return c.model.splashData.bidId; }},
        value_);
}

// A case added to the variant compiles here without a change and reports no id, so a format whose
// data has one needs its own line, here and in traceId.
std::optional<std::string> QORLoadedAd::requestId() const {
    if (const auto* banner = std::get_if<Banner>(&value_)) return banner->model.bannerData.requestId;
    if (const auto* rewarded = std::get_if<RewardedVideo>(&value_)) return rewarded->model.rewardedData.requestId;
    if (const auto* interstitial = std::get_if<Interstitial>(&value_)) {
        return interstitial->model.interstitialData.requestId;
    }
    if (const auto* splash = std::get_if<Splash>(&value_)) return splash->model.splashData.requestId;
    return std::nullopt;
}

std::optional<std::string> QORLoadedAd::traceId() const {
    if (const auto* banner = std::get_if<Banner>(&value_)) return banner->model.bannerData.traceId;
    if (const auto* rewarded = std::get_if<RewardedVideo>(&value_)) return rewarded->model.rewardedData.traceId;
    if (const auto* interstitial = std::get_if<Interstitial>(&value_)) {
        return interstitial->model.interstitialData.traceId;
    }
    if (const auto* splash = std::get_if<Splash>(&value_)) return splash->model.splashData.traceId;
    return std::nullopt;
}

// Each lambda spells out its reference return type; without it the lambda would return a Bid by
// value and the caller would be left with a dangling reference. The reference points into this
// object, so it ends with it or with the next assignment to it.
const Bid& QORLoadedAd::rawBid() const {
    return std::visit(Overloaded{[](const Native& c) -> const Bid& { return c.model.rawBid; },
                                 [](const Video& c) -> const Bid& { return c.data.rawBid; },
                                 [](const FullScreenVideo& c) -> const Bid& { return c.data.rawBid; },
                                 [](const Poster& c) -> const Bid& { return c.model.rawBid; },
                                 [](const Banner& c) -> const Bid& { return c.model.rawBid; },
                                 [](const RewardedVideo& c) -> const Bid& { return c.model.rawBid; },
                                 [](const Interstitial& c) -> const Bid& { return c.model.rawBid; },
                                 [](const Splash& c) -> const Bid& { return c.model.rawBid; }},
                      value_);
}

std::string QORLoadedAd::mediaSiteId() const { return rawBid().impid.value_or(""); }

// The interstitial's video is optional and is tested before it is read; the rewarded video's is
// read directly.
bool QORLoadedAd::hasVideoMaterial() const {
    return std::visit(
        Overloaded{[](const Native&) { return false; }, [](const Video& c) { return c.data.hasPlayableVideo(); },
                   [](const FullScreenVideo& c) { return c.data.hasPlayableVideo(); },
                   [](const Poster&) { return false; }, [](const Banner&) { return false; },
                   [](const RewardedVideo& c) { return c.model.videoData.hasPlayableVideo(); },
                   [](const Interstitial& c) { return c.model.videoData && c.model.videoData->hasPlayableVideo(); },
                   [](const Splash&) { return false; }},
        value_);
}

}  // namespace qor
