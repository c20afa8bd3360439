// Public: the feed cell layouts a host may draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "qor/base/EnumNames.h"

namespace qor {

// The seven feed cell layouts a host may draw, with the names the Android-style feed API gives them. Declaration
// order is the ordinal the style matcher relies on (singleImg 1, doubleImg 2, threeImg 3). The first case is
// "AUTO"; its name carries an underscore because `auto` is a keyword.
enum class FeedAdStyle { auto_, singleImg, doubleImg, threeImg, fourImgGrid, leftTextRightImg, leftImgRightText };

struct FeedAdStyleRow {
    FeedAdStyle value;
    // The raw value.
    std::string_view name;
    std::string_view displayName;
    std::string_view description;
};

template <>
struct EnumNames<FeedAdStyle> {
    static constexpr std::array<FeedAdStyleRow, 7> table{{
        {FeedAdStyle::auto_, "AUTO", "自动匹配", "根据图片数量自动匹配样式"},
        {FeedAdStyle::singleImg, "SINGLE_IMG", "单图通栏", "1张图片占满16:9容器"},
        {FeedAdStyle::doubleImg, "DOUBLE_IMG", "双图并列", "2张图片左右均分，单图1:1比例"},
        {FeedAdStyle::threeImg, "THREE_IMG", "三图矩阵", "3张图片2行2列错位布局"},
        {FeedAdStyle::fourImgGrid, "FOUR_IMG_GRID", "四图网格", "4张图片2x2网格布局"},
        {FeedAdStyle::leftTextRightImg, "LEFT_TEXT_RIGHT_IMG", "左文右图", "文字左侧，图片右侧1:1比例"},
        {FeedAdStyle::leftImgRightText, "LEFT_IMG_RIGHT_TEXT", "右文左图", "图片左侧，文字右侧"},
    }};
};

// The raw value ("THREE_IMG"); fromString<FeedAdStyle> takes exactly the seven raw values back and allCases
// lists the styles in declaration order.
std::string_view rawValue(FeedAdStyle style);
std::string_view getDisplayName(FeedAdStyle style);
std::string_view getDescription(FeedAdStyle style);
constexpr std::int64_t ordinal(FeedAdStyle style) { return static_cast<std::int64_t>(style); }

// The pure-image style for 1 to 4 images; any other count (none, negative, five or more) leaves the text beside
// one picture.
constexpr FeedAdStyle getStyleByImageCount(std::int64_t imageCount) {
    switch (imageCount) {
        case 1: return FeedAdStyle::singleImg;
        case 2: return FeedAdStyle::doubleImg;
        case 3: return FeedAdStyle::threeImg;
        case 4: return FeedAdStyle::fourImgGrid;
        default: return FeedAdStyle::leftTextRightImg;
    }
}

constexpr bool isTextImageMixedStyle(FeedAdStyle style) {
    return style == FeedAdStyle::leftTextRightImg || style == FeedAdStyle::leftImgRightText;
}

constexpr bool isPureImageStyle(FeedAdStyle style) {
    return style == FeedAdStyle::singleImg || style == FeedAdStyle::doubleImg || style == FeedAdStyle::threeImg ||
           style == FeedAdStyle::fourImgGrid;
}

// How many images the style is drawn with; one for auto and the styles built around a single picture.
constexpr std::int64_t getOptimalImageCount(FeedAdStyle style) {
    switch (style) {
        case FeedAdStyle::doubleImg: return 2;
        case FeedAdStyle::threeImg: return 3;
        case FeedAdStyle::fourImgGrid: return 4;
        default: return 1;
    }
}

}  // namespace qor

// Styles hash as their raw value, as the Android-style API does.
template <>
struct std::hash<qor::FeedAdStyle> {
    std::size_t operator()(qor::FeedAdStyle style) const noexcept {
        return std::hash<std::string_view>()(qor::rawValue(style));
    }
};
