/*
 * Turns an ad spot into the load request its format needs. makeLoadContext picks the format, takes
 * the tag from effectiveTagId, fills in default sides where the format follows the spot's size,
 * and wraps the request in the matching QORAdLoadContext alternative. The Builder collects values
 * in a single spot, fields_, and build copies it out under a new random id, so one builder can
 * produce several spots.
 */
#include "qor/api/QORAdSpot.h"

#include <string>

#include "qor/api/QORAdLoadContext.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"

namespace qor {

namespace {

// The full-screen formats always ask for a portrait screen, whatever the spot says.
constexpr std::int64_t kAdSpotPortraitWidth = 1080;
// Both sides also serve as fallbacks for formats that do follow the spot's size, such as
// interstitial and native.
constexpr std::int64_t kAdSpotPortraitHeight = 1920;

// Zero and negative sides count as not given. Each side is judged alone, so a 300 x 0 banner
// becomes 300 x 50.
std::int64_t adSpotSideOr(std::int64_t side, std::int64_t fallback) { return side > 0 ? side : fallback; }

// Only autoplay follows the spot. Playback otherwise starts muted, resumes when visible and waits
// for exposure before it starts by itself.
QORVideoPlaybackConfig adSpotPlaybackConfig(bool autoPlay) {
    return QORVideoPlaybackConfig{
        .autoplayEnabled = autoPlay, .initialMuted = true, .resumeWhenVisible = true, .autoplayRequiresExposure = true};
}

platform::ui::Size adSpotPortraitSize() {
    return platform::ui::Size{static_cast<double>(kAdSpotPortraitWidth), static_cast<double>(kAdSpotPortraitHeight)};
}

// Serves the video and draw formats, which differ only in the apiAdType sent.
QORAdLoadContext adSpotVideoContext(const QORAdSpot& spot, std::int64_t apiAdType) {
    QORVideoAdLoadRequest request;
    request.mediaSiteId = spot.mediaSiteId;
    request.tagId = spot.effectiveTagId();
    request.width = adSpotSideOr(spot.width, kAdSpotPortraitWidth);
    request.height = adSpotSideOr(spot.height, kAdSpotPortraitHeight);
    request.imageCount = spot.imageCount;
    request.bidfloor = spot.bidfloor;
    request.dplink = spot.dplink;
    request.apiAdType = apiAdType;
    request.playbackConfig = adSpotPlaybackConfig(spot.autoPlay);
    // The playback settings travel beside the converted request, which is built from the same
    // object.
    return QORAdLoadContext(QORAdLoadContext::Video{request.toAdLoadRequest(), request.playbackConfig});
}

}  // namespace

// Only the tag is trimmed: " t " gives "t", while a blank tag gives mediaSiteId exactly as it
// stands, spaces included.
std::string QORAdSpot::effectiveTagId() const {
    std::string trimmedTag = platform::text::trimmed(tagId);
    return trimmedTag.empty() ? mediaSiteId : trimmedTag;
}

std::string QORAdSpot::toString() const {
    return "AdSlot{mId='" + id + "', mAdType=" + std::string(androidName(adType)) + ", mMediaSiteId=" + mediaSiteId +
           ", mBidFloor=" + std::to_string(getBidfloor()) + ", mImgAcceptedWidth=" + std::to_string(width) +
           ", mImgAcceptedHeight=" + std::to_string(height) + ", mAdCount=" + std::to_string(adCount) +
           ", mImgCount=" + std::to_string(imageCount) + "}";
}

// A forcedType wins over the spot's own type for this call and leaves the spot unchanged. The
// defaults follow the chosen format: a banner spot without a size, forced to native, asks for 1080
// x 1920 instead of 320 x 50.
QORAdLoadContext QORAdSpot::makeLoadContext(std::optional<QORAdType> forcedType) const {
    const QORAdType format = forcedType.value_or(adType);
    const std::string tag = effectiveTagId();
    switch (format) {
        case QORAdType::splash:
            return QORAdLoadContext(QORAdLoadContext::Splash{{
                .mediaSiteId = mediaSiteId,
                .tagId = tag,
                .size = adSpotPortraitSize(),
                .imageCount = imageCount,
                .bidfloor = bidfloor,
                .dplink = dplink,
                .timeout = 3.0,
                .countdownSeconds = 5,
                .showTimeout = 6.0,
                .allowMainAssetClick = std::nullopt,
            }});
        // Unlike splash and rewarded video, this follows the spot's size, side by side: 600 x 0
        // becomes 600 x 1920.
        case QORAdType::interstitial:
            return QORAdLoadContext(QORAdLoadContext::Interstitial{{
                .mediaSiteId = mediaSiteId,
                .tagId = tag,
                .size = {static_cast<double>(adSpotSideOr(width, kAdSpotPortraitWidth)),
                         static_cast<double>(adSpotSideOr(height, kAdSpotPortraitHeight))},
                .imageCount = imageCount,
                .bidfloor = bidfloor,
                .dplink = dplink,
                .timeout = 3.0,
                .showTimeout = 30.0,
                .videoPlaybackConfig = adSpotPlaybackConfig(autoPlay),
            }});
        case QORAdType::rewardedVideo:
            return QORAdLoadContext(QORAdLoadContext::RewardedVideo{{
                .mediaSiteId = mediaSiteId,
                .tagId = tag,
                .size = adSpotPortraitSize(),
                .imageCount = imageCount,
                .bidfloor = bidfloor,
                .dplink = dplink,
                .timeout = 3.0,
                .showTimeout = 60.0,
                .skipAfterSeconds = std::nullopt,
                .playbackConfig = adSpotPlaybackConfig(autoPlay),
            }});
        case QORAdType::banner: {
            QORBannerAdLoadRequest request;
            request.mediaSiteId = mediaSiteId;
            request.tagId = tag;
            request.bannerSize = QORBannerSize(adSpotSideOr(width, 320), adSpotSideOr(height, 50));
            request.layoutMode = QORBannerLayoutMode::aspectFill;
            request.imageCount = imageCount;
            request.bidfloor = bidfloor;
            request.dplink = dplink;
            request.timeout = 3.0;
            request.showCloseButton = false;
            // No refresh policy is taken from the spot, so the request carries none.
            request.refreshPolicy = std::nullopt;
            return QORAdLoadContext(QORAdLoadContext::Banner{std::move(request)});
        }
        // Both types produce the same native request, so the context no longer tells custom from
        // native.
        case QORAdType::native:
        case QORAdType::custom: {
            QORNativeAdLoadRequest request;
            request.mediaSiteId = mediaSiteId;
            request.tagId = tag;
            request.width = adSpotSideOr(width, kAdSpotPortraitWidth);
            request.height = adSpotSideOr(height, kAdSpotPortraitHeight);
            request.imageCount = imageCount;
            request.bidfloor = bidfloor;
            request.dplink = dplink;
            request.renderMode = QORNativeAdRenderMode::sdkTemplate;
            return QORAdLoadContext(QORAdLoadContext::Native{request.toAdLoadRequest()});
        }
        case QORAdType::video: return adSpotVideoContext(*this, apiAdType(QORAdType::video));
        case QORAdType::draw: return adSpotVideoContext(*this, apiAdType(QORAdType::draw));
        // The spot's width and height are ignored here, as the format is always portrait.
        case QORAdType::fullScreenVideo: {
            QORFullScreenVideoAdLoadRequest request;
            request.mediaSiteId = mediaSiteId;
            request.tagId = tag;
            request.width = kAdSpotPortraitWidth;
            request.height = kAdSpotPortraitHeight;
            request.imageCount = imageCount;
            request.bidfloor = bidfloor;
            request.dplink = dplink;
            request.playbackConfig = adSpotPlaybackConfig(autoPlay);
            return QORAdLoadContext(QORAdLoadContext::FullScreenVideo{std::move(request)});
        }
        // The spot's imageCount and autoPlay are not passed on for this format.
        case QORAdType::poster: {
            QORPosterAdLoadRequest request;
            request.mediaSiteId = mediaSiteId;
            request.tagId = tag;
            request.width = adSpotSideOr(width, 690);
            request.height = adSpotSideOr(height, 388);
            request.bidfloor = bidfloor;
            request.dplink = dplink;
            return QORAdLoadContext(QORAdLoadContext::Poster{std::move(request)});
        }
    }
    // Reached only if the type holds a value none of the cases names; an empty native context is
    // returned then.
    return QORAdLoadContext(QORAdLoadContext::Native{});
}

QORAdSpot::Builder& QORAdSpot::Builder::setMediaSiteId(std::string value) {
    fields_.mediaSiteId = std::move(value);
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setTagId(std::string value) {
    fields_.tagId = std::move(value);
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setAdType(QORAdType value) {
    fields_.adType = value;
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setAutoPlay(bool value) {
    fields_.autoPlay = value;
    return *this;
}

// Stores the sides unchecked; values of zero or less are replaced only when a load context is
// made.
QORAdSpot::Builder& QORAdSpot::Builder::setImageAcceptedSize(std::int64_t width, std::int64_t height) {
    fields_.width = width;
    fields_.height = height;
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setBidfloor(std::int64_t value) {
    fields_.bidfloor = value;
    return *this;
}

// A zero never overwrites a bidfloor already set: after setBidfloor(5), withBid(0) keeps 5 and
// withBid(7) makes it 7. With none set, withBid(0) stores 0.
QORAdSpot::Builder& QORAdSpot::Builder::withBid(std::int64_t value) {
    if (value != 0 || !fields_.bidfloor) fields_.bidfloor = value;
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setAdCount(std::int64_t value) {
    fields_.adCount = value;
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setImgCount(std::int64_t value) {
    fields_.imageCount = value;
    return *this;
}

QORAdSpot::Builder& QORAdSpot::Builder::setDplink(std::int64_t value) {
    fields_.dplink = value;
    return *this;
}

// Works on a copy, so the builder can be changed and used again.
QORAdSpot QORAdSpot::Builder::build() const {
    QORAdSpot spot = fields_;
    // Each call draws a new id, so two spots built from the same values still have separate ids.
    spot.id = platform::Uuid::random().uuidString();
    // The copy must not carry over a model held in the builder's fields.
    spot.model.reset();
    return spot;
}

}  // namespace qor
