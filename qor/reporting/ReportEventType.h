#pragma once

#include <cstdint>
#include <string_view>

#include "qor/reporting/ReportEventID.h"
#include "qor/util/EnumNames.h"

namespace qor {

// The legacy report event vocabulary; the declaration order is the case index. No raw value.
enum class ReportEventType {
    requestDown,
    requestUpper,
    fill,
    fillCount,
    show,
    click,
    close,
    play,
    playClose,
    playSkip,
    played,
    videoStart,
    videoFirstQuartile,
    videoMidpoint,
    videoThirdQuartile,
    videoEnd,
    videoSkip,
    videoError,
    videoMute,
    videoUnmute,
    videoPause,
    videoResume,
    error,
    timeout,
    filterFill,
    deeplinkSuccess,
    deeplinkFail,
    open,
    rewardEarned,
    splashSkip,
    download,
    downloaded,
    install,
    installed,
    win,
    loss,
};

// An event's row: its case name, the upper-case name the report service knows it by ("CLICK",
// "VIDEO_PAUSE"), the lower-case name of the Android-style API and the legacy numeric identity. Some cases share
// a wire name: play and videoStart give "PLAY", playSkip and videoSkip "PLAYSKIP", played and videoEnd "PLAYED".
// The lower-case name is the wire name in lower case except for rewardEarned ("played"), splashSkip
// ("playskip"), win and loss ("open"), which take the name of the identity they share.
struct ReportEventTypeRow {
    ReportEventType value;
    std::string_view name;
    std::string_view wireName;
    std::string_view lowerName;
    ReportEventID id;
};

template <>
struct EnumNames<ReportEventType> {
    using T = ReportEventType;
    using I = ReportEventID;
    static constexpr std::array<ReportEventTypeRow, 36> table{{
        {T::requestDown, "requestDown", "REQDOWN", "reqdown", I::reqDown},
        {T::requestUpper, "requestUpper", "REQUPPER", "requpper", I::reqUpper},
        {T::fill, "fill", "FILL", "fill", I::fill},
        {T::fillCount, "fillCount", "FILL_COUNT", "fill_count", I::fillCount},
        {T::show, "show", "SHOW", "show", I::show},
        {T::click, "click", "CLICK", "click", I::click},
        {T::close, "close", "CLOSE", "close", I::close},
        {T::play, "play", "PLAY", "play", I::play},
        {T::playClose, "playClose", "PLAY_CLOSE", "play_close", I::playClose},
        {T::playSkip, "playSkip", "PLAYSKIP", "playskip", I::playSkip},
        {T::played, "played", "PLAYED", "played", I::played},
        {T::videoStart, "videoStart", "PLAY", "play", I::play},
        {T::videoFirstQuartile, "videoFirstQuartile", "VIDEO_FIRST_QUARTILE", "video_first_quartile",
         I::videoFirstQuartile},
        {T::videoMidpoint, "videoMidpoint", "VIDEO_MIDPOINT", "video_midpoint", I::videoMidpoint},
        {T::videoThirdQuartile, "videoThirdQuartile", "VIDEO_THIRD_QUARTILE", "video_third_quartile",
         I::videoThirdQuartile},
        {T::videoEnd, "videoEnd", "PLAYED", "played", I::played},
        {T::videoSkip, "videoSkip", "PLAYSKIP", "playskip", I::playSkip},
        {T::videoError, "videoError", "VIDEO_ERROR", "video_error", I::error},
        {T::videoMute, "videoMute", "VIDEO_MUTE", "video_mute", I::videoMute},
        {T::videoUnmute, "videoUnmute", "VIDEO_UNMUTE", "video_unmute", I::videoUnmute},
        {T::videoPause, "videoPause", "VIDEO_PAUSE", "video_pause", I::videoPause},
        {T::videoResume, "videoResume", "VIDEO_RESUME", "video_resume", I::videoResume},
        {T::error, "error", "ERROR", "error", I::error},
        {T::timeout, "timeout", "TIMEOUT", "timeout", I::timeout},
        {T::filterFill, "filterFill", "FILTER_FILL", "filter_fill", I::filterFill},
        {T::deeplinkSuccess, "deeplinkSuccess", "DEEP_SUC", "deep_suc", I::deepSuccess},
        {T::deeplinkFail, "deeplinkFail", "DEEP_FAIL", "deep_fail", I::deepFail},
        {T::open, "open", "OPEN", "open", I::open},
        {T::rewardEarned, "rewardEarned", "REWARD_EARNED", "played", I::played},
        {T::splashSkip, "splashSkip", "SPLASH_SKIP", "playskip", I::playSkip},
        {T::download, "download", "DOWNLOAD", "download", I::download},
        {T::downloaded, "downloaded", "DOWNLOADED", "downloaded", I::downloaded},
        {T::install, "install", "INSTALL", "install", I::install},
        {T::installed, "installed", "INSTALLED", "installed", I::installed},
        {T::win, "win", "WIN", "open", I::open},
        {T::loss, "loss", "LOSS", "open", I::open},
    }};
};

constexpr std::string_view eventName(ReportEventType type) { return enumRow(type).wireName; }
constexpr std::string_view getEventName(ReportEventType type) { return enumRow(type).lowerName; }
constexpr ReportEventID eventID(ReportEventType type) { return enumRow(type).id; }
// The numeric code of the event's identity: 6 for show, 21 for win and loss.
constexpr std::int64_t getTypeCode(ReportEventType type) { return rawValue(eventID(type)); }

}  // namespace qor
