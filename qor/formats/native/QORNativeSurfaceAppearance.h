// Public: the host's choice of look for the SDK-rendered native card.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// The host's choice of look for the SDK-rendered native card: `editorial` sets the title in the serif design and
// gives the detail button a white, tint-bordered pill.
enum class QORNativeSurfaceAppearance { standard, editorial };

template <>
struct EnumNames<QORNativeSurfaceAppearance> {
    static constexpr std::array<EnumName<QORNativeSurfaceAppearance>, 2> table{{
        {QORNativeSurfaceAppearance::standard, "standard"},
        {QORNativeSurfaceAppearance::editorial, "editorial"},
    }};
};

}  // namespace qor
