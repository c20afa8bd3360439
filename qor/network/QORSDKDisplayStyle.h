// Public: the server-chosen image layout of an SDK-rendered ad.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/Result.h"

namespace qor {

struct AdLoadRequest;

// The server-chosen image layout of an SDK-rendered native or banner ad.
enum class QORSDKDisplayStyle { defaultStyle, imageLeftTextRight, textLeftImageRight, doubleImage, threeImage };

// A style's row: its raw value (matched exactly: case-sensitive, untrimmed) and the images it shows, none for
// the default style.
struct QORSDKDisplayStyleRow {
    QORSDKDisplayStyle value;
    std::string_view name;
    std::optional<int> imageCount;
};

template <>
struct EnumNames<QORSDKDisplayStyle> {
    static constexpr std::array<QORSDKDisplayStyleRow, 5> table{{
        {QORSDKDisplayStyle::defaultStyle, "DEFAULT", std::nullopt},
        {QORSDKDisplayStyle::imageLeftTextRight, "IMAGE_LEFT_TEXT_RIGHT", 1},
        {QORSDKDisplayStyle::textLeftImageRight, "TEXT_LEFT_IMAGE_RIGHT", 1},
        {QORSDKDisplayStyle::doubleImage, "DOUBLE_IMAGE", 2},
        {QORSDKDisplayStyle::threeImage, "THREE_IMAGE", 3},
    }};
};

std::optional<int> imageCount(QORSDKDisplayStyle style);

// The style for a server's display style text and the request it serves: the default style unless the request
// allows SDK styles, is native (1) or banner (3) and is not rendered by the app; then the trimmed text names the
// style (absent or blank: default). A text naming no style fails with configurationMissing.
Result<QORSDKDisplayStyle> resolveSDKDisplayStyle(const std::optional<std::string>& text, const AdLoadRequest& request);

// The trimmed image URL when it is an http(s) URL with a host, not an animated or vector format, and not taken
// yet (it is then added to `taken`).
std::optional<std::string> usableImageURL(std::string_view entry, std::set<std::string>& taken);

}  // namespace qor
