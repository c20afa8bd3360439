/*
 * Takes a style's texts from its EnumNames row, so a wording is changed there, not here.
 */
#include "qor/formats/native/FeedAdStyle.h"

namespace qor {

std::string_view rawValue(FeedAdStyle style) { return toString(style); }

std::string_view getDisplayName(FeedAdStyle style) { return enumRow(style).displayName; }

std::string_view getDescription(FeedAdStyle style) { return enumRow(style).description; }

}  // namespace qor
