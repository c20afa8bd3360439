#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qor/diagnostics/Result.h"

namespace qor {

struct AdLoadRequest;
struct Bid;

// The server-chosen image layout of an SDK-rendered native or banner ad.
enum class QORSDKDisplayStyle { defaultStyle, imageLeftTextRight, textLeftImageRight, doubleImage, threeImage };

inline constexpr std::array<QORSDKDisplayStyle, 5> kAllQORSDKDisplayStyles = {
    QORSDKDisplayStyle::defaultStyle, QORSDKDisplayStyle::imageLeftTextRight,
    QORSDKDisplayStyle::textLeftImageRight, QORSDKDisplayStyle::doubleImage, QORSDKDisplayStyle::threeImage};

// The raw value: "DEFAULT", "IMAGE_LEFT_TEXT_RIGHT", "TEXT_LEFT_IMAGE_RIGHT", "DOUBLE_IMAGE", "THREE_IMAGE".
constexpr std::string_view toString(QORSDKDisplayStyle style) {
    constexpr std::array<std::string_view, 5> raw = {"DEFAULT", "IMAGE_LEFT_TEXT_RIGHT", "TEXT_LEFT_IMAGE_RIGHT",
                                                     "DOUBLE_IMAGE", "THREE_IMAGE"};
    return raw[static_cast<std::size_t>(style)];
}

// Exact, case-sensitive, untrimmed match of a raw value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORSDKDisplayStyle> fromString<QORSDKDisplayStyle>(std::string_view text) {
    for (auto style : kAllQORSDKDisplayStyles) {
        if (toString(style) == text) return style;
    }
    return std::nullopt;
}

// Images the style shows: none for the default style, else 1, 1, 2, 3.
constexpr std::optional<int> imageCount(QORSDKDisplayStyle style) {
    switch (style) {
        case QORSDKDisplayStyle::defaultStyle: return std::nullopt;
        case QORSDKDisplayStyle::imageLeftTextRight:
        case QORSDKDisplayStyle::textLeftImageRight: return 1;
        case QORSDKDisplayStyle::doubleImage: return 2;
        case QORSDKDisplayStyle::threeImage: return 3;
    }
    return std::nullopt;
}

// The style for a server's display style text and the request it serves: the default style unless the request
// allows SDK styles, is native (1) or banner (3) and is not rendered by the app; then the trimmed text names the
// style (absent or blank: default). A text naming no style fails with configurationMissing.
Result<QORSDKDisplayStyle> resolveSDKDisplayStyle(const std::optional<std::string>& text,
                                                  const AdLoadRequest& request);

// The images a bid shows in the style: empty for the default style; nothing when the bid carries a video URL or
// an HTML creative, or has fewer distinct usable static images than the style needs; else the first ones needed.
std::optional<std::vector<std::string>> selectImageURLs(QORSDKDisplayStyle style, const Bid& bid);

// The trimmed image URL when it is an http(s) URL with a host, not an animated or vector format, and not taken
// yet (it is then added to `taken`).
std::optional<std::string> usableImageURL(std::string_view entry, std::set<std::string>& taken);

}  // namespace qor
