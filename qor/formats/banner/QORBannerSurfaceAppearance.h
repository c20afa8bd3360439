// Public: the banner's visual surface.
#pragma once

#include <array>

#include "qor/base/EnumNames.h"

namespace qor {

// The banner's visual surface.
enum class QORBannerSurfaceAppearance { standard, flat, frosted, editorial };

// Gives each surface its text for the shared enum conversions. The array length is spelled out, so
// a new surface needs both a row here and a higher count.
template <>
struct EnumNames<QORBannerSurfaceAppearance> {
    static constexpr std::array<EnumName<QORBannerSurfaceAppearance>, 4> table{{
        {QORBannerSurfaceAppearance::standard, "standard"},
        {QORBannerSurfaceAppearance::flat, "flat"},
        {QORBannerSurfaceAppearance::frosted, "frosted"},
        {QORBannerSurfaceAppearance::editorial, "editorial"},
    }};
};

}  // namespace qor
