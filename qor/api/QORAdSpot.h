// Public: the unified API's placement request and its builder.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "qor/base/QORAdType.h"

namespace qor {

class QORAdLoadContext;

// The unified API's description of one placement request: which placement, which format, what size and floor,
// how many images, and a few switches. Nothing is validated: every string and integer is stored as given. Not
// locked: a host must not change a spot on one thread while a load reads it on another.
class QORAdSpot {
public:
    class Builder;

    // Identity of this spot object; a builder sets a new UUID text.
    std::string id;
    // The placement's media site id.
    std::string mediaSiteId;
    // The placement (tag) id within the media site; blank: the media site id (effectiveTagId).
    std::string tagId;
    // The format to load.
    QORAdType adType = QORAdType::native;
    // Whether the video of a video, interstitial or rewarded ad starts on its own once seen; muted at first
    // either way.
    bool autoPlay = false;
    // Accepted image size; 0 or less means the format's default.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The lowest price the host accepts for the ad, in fen (hundredths of a yuan); absent: no floor.
    std::optional<std::int64_t> bidfloor;
    // Stored and printed only.
    std::int64_t adCount = 0;
    // Images wanted (a poster always asks for one).
    std::int64_t imageCount = 0;
    // Whether the app opens deep links: 1 asks for ads whose click may open an app by deep link, 0 for none.
    // Passed to the request unchanged.
    std::int64_t dplink = 0;
    // The host's own value; the SDK never reads it.
    std::any model;

    // The tag id trimmed of white space and line breaks, or the media site id when nothing is left.
    std::string effectiveTagId() const;

    // The per-format request of one load: `forcedType`, when given, replaces the spot's own format for this load
    // only. Fixes the formats' defaults (sizes, timeouts, countdown, playback settings).
    QORAdLoadContext makeLoadContext(std::optional<QORAdType> forcedType = std::nullopt) const;

    // Android-named accessors.
    const std::string& getId() const { return id; }
    const std::string& getMediaSiteId() const { return mediaSiteId; }
    void setMediaSiteId(std::string value) { mediaSiteId = std::move(value); }
    QORAdType getAdType() const { return adType; }
    void setAdType(QORAdType value) { adType = value; }
    bool isAutoPlay() const { return autoPlay; }
    void setAutoPlay(bool value) { autoPlay = value; }
    std::int64_t getImgAcceptedWidth() const { return width; }
    void setImgAcceptedWidth(std::int64_t value) { width = value; }
    std::int64_t getImgAcceptedHeight() const { return height; }
    void setImgAcceptedHeight(std::int64_t value) { height = value; }
    // 0 when no floor is set; the setter always sets one.
    std::int64_t getBidfloor() const { return bidfloor.value_or(0); }
    void setBidfloor(std::int64_t value) { bidfloor = value; }
    std::int64_t getAdCount() const { return adCount; }
    void setAdCount(std::int64_t value) { adCount = value; }
    std::int64_t getImgCount() const { return imageCount; }
    void setImgCount(std::int64_t value) { imageCount = value; }
    const std::any& getModel() const { return model; }
    void setModel(std::any value) { model = std::move(value); }

    // The Android ad slot's text: AdSlot{mId='…', mAdType=…, mMediaSiteId=…, mBidFloor=…, …}.
    std::string toString() const;
};

// Builds spots with a new UUID text as id each time; the format defaults to native. Setters chain.
class QORAdSpot::Builder {
public:
    Builder& setMediaSiteId(std::string value);
    Builder& setTagId(std::string value);
    Builder& setAdType(QORAdType value);
    Builder& setAutoPlay(bool value);
    Builder& setImageAcceptedSize(std::int64_t width, std::int64_t height);
    Builder& setBidfloor(std::int64_t value);
    // Sets the floor, except that 0 never replaces a floor already set.
    Builder& withBid(std::int64_t value);
    Builder& setAdCount(std::int64_t value);
    Builder& setImgCount(std::int64_t value);
    Builder& setDplink(std::int64_t value);
    QORAdSpot build() const;

private:
    QORAdSpot fields_;
};

}  // namespace qor
