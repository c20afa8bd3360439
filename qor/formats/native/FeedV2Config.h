// Internal: the second-generation feed settings of one feed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The second-generation feed settings of one feed: material type, aspect ratio, the container size rule, and the
// loading and playback switches and the cell's texts and links, which are carried for the host. Made only by
// FeedV2Config::Builder; never changed afterwards.
class FeedV2Config {
public:
    enum class MaterialType { image, video };
    class SizeSpec;
    class Builder;

    MaterialType materialType() const { return materialType_; }
    float aspectW() const { return aspectW_; }
    float aspectH() const { return aspectH_; }
    const std::shared_ptr<const SizeSpec>& sizeSpec() const { return sizeSpec_; }
    bool enableLazyImageLoad() const { return enableLazyImageLoad_; }
    bool enableVideoPreload() const { return enableVideoPreload_; }
    bool enableAutoPlay() const { return enableAutoPlay_; }
    bool enablePauseOnScroll() const { return enablePauseOnScroll_; }
    const std::string& brandName() const { return brandName_; }
    const std::string& title() const { return title_; }
    const std::string& descriptionText() const { return descriptionText_; }
    const std::string& actionText() const { return actionText_; }
    const std::string& clickUrl() const { return clickUrl_; }
    const std::string& actionUrl() const { return actionUrl_; }

private:
    FeedV2Config();

    MaterialType materialType_ = MaterialType::image;
    float aspectW_ = 16.0f;
    float aspectH_ = 9.0f;
    std::shared_ptr<const SizeSpec> sizeSpec_;
    bool enableLazyImageLoad_ = true;
    bool enableVideoPreload_ = true;
    bool enableAutoPlay_ = true;
    bool enablePauseOnScroll_ = true;
    std::string brandName_;
    std::string title_;
    std::string descriptionText_;
    std::string actionText_;
    std::string clickUrl_;
    std::string actionUrl_;
};

// How tall a feed cell is: the container width (in dp, or the whole screen for matchParent) at the aspect ratio,
// at most a share of the screen height and at least 120 dp. Never changes once made.
class FeedV2Config::SizeSpec {
public:
    static constexpr float matchParent = -1.0f;

    SizeSpec(float containerWidthDp, float maxHeightRatioOfScreen)
        : containerWidthDp_(containerWidthDp), maxHeightRatioOfScreen_(maxHeightRatioOfScreen) {}

    float containerWidthDp() const { return containerWidthDp_; }
    float maxHeightRatioOfScreen() const { return maxHeightRatioOfScreen_; }

    // The cell height in pixels, in single-precision arithmetic so that it matches the Android layout to the
    // pixel: the aspect height (rounded half away from zero) lowered to the screen share, then raised to 120 dp;
    // the minimum wins when the two cross. An aspect width below 0.01 (or NaN) counts as 0.01; a value beyond the
    // 64-bit range saturates at its limits and NaN reads as 0.
    std::int64_t calcHeightPxForAspect(std::int64_t screenWidthPx, std::int64_t screenHeightPx, float density,
                                       float aspectW, float aspectH) const;

private:
    float containerWidthDp_;
    float maxHeightRatioOfScreen_;
};

// Collects the settings from the defaults (image, 16:9, 360 dp at most 0.6 of the screen, every switch on, empty
// texts); every setter returns the builder itself so calls chain.
class FeedV2Config::Builder {
public:
    Builder();

    Builder& setMaterialType(MaterialType type);
    // Width then height, stored as given.
    Builder& setAspect(float width, float height);
    // A null rule keeps the current one.
    Builder& setSizeSpec(std::shared_ptr<const SizeSpec> sizeSpec);
    Builder& enableLazyImageLoad(bool enabled);
    Builder& enableVideoPreload(bool enabled);
    Builder& enableAutoPlay(bool enabled);
    Builder& enablePauseOnScroll(bool enabled);
    Builder& setBrandName(std::string brandName);
    Builder& setTitle(std::string title);
    Builder& setDescription(std::string description);
    Builder& setActionText(std::string actionText);
    Builder& setClickUrl(std::string clickUrl);
    Builder& setActionUrl(std::string actionUrl);

    // A new configuration holding a copy of the settings (the size rule, which never changes, is shared).
    std::shared_ptr<const FeedV2Config> build() const;

private:
    FeedV2Config values_;
};

template <>
struct EnumNames<FeedV2Config::MaterialType> {
    static constexpr std::array<EnumName<FeedV2Config::MaterialType>, 2> table{{
        {FeedV2Config::MaterialType::image, "IMAGE"},
        {FeedV2Config::MaterialType::video, "VIDEO"},
    }};
};

}  // namespace qor

// Material types hash as their raw value.
template <>
struct std::hash<qor::FeedV2Config::MaterialType> {
    std::size_t operator()(qor::FeedV2Config::MaterialType type) const noexcept {
        return std::hash<std::string_view>()(qor::toString(type));
    }
};
