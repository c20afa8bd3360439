// Internal: the platform framework an attribution impression belongs to.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// The platform framework an attribution impression belongs to; coded as its raw text.
enum class QORPrivacyAttributionFramework { adAttributionKit, skAdNetwork };

template <>
struct EnumNames<QORPrivacyAttributionFramework> {
    static constexpr std::array<EnumName<QORPrivacyAttributionFramework>, 2> table{{
        {QORPrivacyAttributionFramework::adAttributionKit, "AD_ATTRIBUTION_KIT"},
        {QORPrivacyAttributionFramework::skAdNetwork, "SK_AD_NETWORK"},
    }};
};

}  // namespace qor
