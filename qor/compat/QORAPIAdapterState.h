// Internal: the lifecycle and material needs of an API supplier adapter's ad.
#pragma once

#include <array>

#include "qor/base/EnumNames.h"

namespace qor {

// The lifecycle of an API supplier adapter's ad; each case's text is its name.
enum class QORAPIAdapterState { idle, loaded, showing, failed, destroyed };

template <>
struct EnumNames<QORAPIAdapterState> {
    using S = QORAPIAdapterState;
    static constexpr std::array<EnumName<S>, 5> table{{
        {S::idle, "idle"},
        {S::loaded, "loaded"},
        {S::showing, "showing"},
        {S::failed, "failed"},
        {S::destroyed, "destroyed"},
    }};
};

// The material an API supplier adapter's format needs before it builds an ad; each case's text is its name.
enum class QORAPIAdapterMaterialRequirement { imageOnly, videoOnly, imageOrVideo };

template <>
struct EnumNames<QORAPIAdapterMaterialRequirement> {
    using M = QORAPIAdapterMaterialRequirement;
    static constexpr std::array<EnumName<M>, 3> table{{
        {M::imageOnly, "imageOnly"},
        {M::videoOnly, "videoOnly"},
        {M::imageOrVideo, "imageOrVideo"},
    }};
};

}  // namespace qor
