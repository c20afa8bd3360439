// Public: where on the ad a tap landed.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// Where on the ad a tap landed. Only logged: it never changes what a click does.
enum class QORAdClickSource { cta, mainAsset, detail, skip, invalid, unknown };

template <>
struct EnumNames<QORAdClickSource> {
    static constexpr std::array<EnumName<QORAdClickSource>, 6> table{{
        {QORAdClickSource::cta, "cta"},
        {QORAdClickSource::mainAsset, "mainAsset"},
        {QORAdClickSource::detail, "detail"},
        {QORAdClickSource::skip, "skip"},
        {QORAdClickSource::invalid, "invalid"},
        {QORAdClickSource::unknown, "unknown"},
    }};
};

}  // namespace qor
