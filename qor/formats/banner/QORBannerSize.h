// Public: a banner's size in points, and the standard sizes.
#pragma once

#include <cstdint>

#include "qor/base/EnumNames.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// A banner's size in points. The constructor raises each side below 1 to 1; the fields store what they are
// given.
struct QORBannerSize {
    std::int64_t width = 1;
    std::int64_t height = 1;

    QORBannerSize() = default;
    QORBannerSize(std::int64_t width, std::int64_t height)
        : width(width < 1 ? 1 : width), height(height < 1 ? 1 : height) {}

    platform::ui::Size cgSize() const { return {static_cast<double>(width), static_cast<double>(height)}; }

    static const QORBannerSize banner320x50;
    // 300 × 120, as the product has always drawn it, not the 250 its name says.
    static const QORBannerSize mediumRectangle300x250;
    static const QORBannerSize leaderboard728x90;

    bool operator==(const QORBannerSize&) const = default;
};

inline const QORBannerSize QORBannerSize::banner320x50{320, 50};
inline const QORBannerSize QORBannerSize::mediumRectangle300x250{300, 120};
inline const QORBannerSize QORBannerSize::leaderboard728x90{728, 90};

// The host's layout choice, carried into the shown banner uninterpreted.
enum class QORBannerLayoutMode { aspectFill, aspectFit, fill };

template <>
struct EnumNames<QORBannerLayoutMode> {
    static constexpr std::array<EnumName<QORBannerLayoutMode>, 3> table{{
        {QORBannerLayoutMode::aspectFill, "aspectFill"},
        {QORBannerLayoutMode::aspectFit, "aspectFit"},
        {QORBannerLayoutMode::fill, "fill"},
    }};
};

}  // namespace qor
