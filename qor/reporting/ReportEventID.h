// Public: the numeric identities of legacy report events.
#pragma once

#include <cstdint>
#include <optional>

#include "qor/base/EnumNames.h"

namespace qor {

// The numeric identity of a legacy report event. Codes 1 to 21 are the report-event constants of QorAdsConstant;
// 22 to 24 are unassigned.
enum class ReportEventID {
    reqDown,
    reqUpper,
    fill,
    fillCount,
    close,
    show,
    click,
    download,
    downloaded,
    install,
    installed,
    play,
    playClose,
    playSkip,
    played,
    error,
    timeout,
    filterFill,
    deepSuccess,
    deepFail,
    open,
    videoFirstQuartile,
    videoMidpoint,
    videoThirdQuartile,
    videoMute,
    videoUnmute,
    videoPause,
    videoResume,
};

struct ReportEventIDRow {
    ReportEventID value;
    std::string_view name;
    std::int64_t rawValue;
};

template <>
struct EnumNames<ReportEventID> {
    using T = ReportEventID;
    static constexpr std::array<ReportEventIDRow, 28> table{{
        {T::reqDown, "reqDown", 1},
        {T::reqUpper, "reqUpper", 2},
        {T::fill, "fill", 3},
        {T::fillCount, "fillCount", 4},
        {T::close, "close", 5},
        {T::show, "show", 6},
        {T::click, "click", 7},
        {T::download, "download", 8},
        {T::downloaded, "downloaded", 9},
        {T::install, "install", 10},
        {T::installed, "installed", 11},
        {T::play, "play", 12},
        {T::playClose, "playClose", 13},
        {T::playSkip, "playSkip", 14},
        {T::played, "played", 15},
        {T::error, "error", 16},
        {T::timeout, "timeout", 17},
        {T::filterFill, "filterFill", 18},
        {T::deepSuccess, "deepSuccess", 19},
        {T::deepFail, "deepFail", 20},
        {T::open, "open", 21},
        {T::videoFirstQuartile, "videoFirstQuartile", 25},
        {T::videoMidpoint, "videoMidpoint", 26},
        {T::videoThirdQuartile, "videoThirdQuartile", 27},
        {T::videoMute, "videoMute", 28},
        {T::videoUnmute, "videoUnmute", 29},
        {T::videoPause, "videoPause", 30},
        {T::videoResume, "videoResume", 31},
    }};
};

// Out of line, so a host including this header does not run the table's first-use check.
std::int64_t rawValue(ReportEventID id);

// The identity of a code; nothing for 22 to 24 and outside 1 to 31.
constexpr std::optional<ReportEventID> reportEventIDFromRawValue(std::int64_t code) {
    for (const auto& row : EnumNames<ReportEventID>::table) {
        if (row.rawValue == code) return row.value;
    }
    return std::nullopt;
}

}  // namespace qor
