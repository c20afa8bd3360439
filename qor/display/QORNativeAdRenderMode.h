// Public: who renders a native ad.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// Who renders a native ad: the SDK with its templates, the host over its own registered views, or the SDK's
// image-only view.
enum class QORNativeAdRenderMode { sdkTemplate, appNative, imageOnly };

template <>
struct EnumNames<QORNativeAdRenderMode> {
    static constexpr std::array<EnumName<QORNativeAdRenderMode>, 3> table{{
        {QORNativeAdRenderMode::sdkTemplate, "sdkTemplate"},
        {QORNativeAdRenderMode::appNative, "appNative"},
        {QORNativeAdRenderMode::imageOnly, "imageOnly"},
    }};
};

}  // namespace qor
