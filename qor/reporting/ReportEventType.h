#pragma once

#include <string_view>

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

// An event's row: its case name and the upper-case name the report service knows it by ("CLICK",
// "VIDEO_PAUSE"). Some cases share a wire name: play and videoStart give "PLAY", playSkip and videoSkip
// "PLAYSKIP", played and videoEnd "PLAYED".
struct ReportEventTypeRow {
    ReportEventType value;
    std::string_view name;
    std::string_view wireName;
};

template <>
struct EnumNames<ReportEventType> {
    using T = ReportEventType;
    static constexpr std::array<ReportEventTypeRow, 36> table{{
        {T::requestDown, "requestDown", "REQDOWN"},
        {T::requestUpper, "requestUpper", "REQUPPER"},
        {T::fill, "fill", "FILL"},
        {T::fillCount, "fillCount", "FILL_COUNT"},
        {T::show, "show", "SHOW"},
        {T::click, "click", "CLICK"},
        {T::close, "close", "CLOSE"},
        {T::play, "play", "PLAY"},
        {T::playClose, "playClose", "PLAY_CLOSE"},
        {T::playSkip, "playSkip", "PLAYSKIP"},
        {T::played, "played", "PLAYED"},
        {T::videoStart, "videoStart", "PLAY"},
        {T::videoFirstQuartile, "videoFirstQuartile", "VIDEO_FIRST_QUARTILE"},
        {T::videoMidpoint, "videoMidpoint", "VIDEO_MIDPOINT"},
        {T::videoThirdQuartile, "videoThirdQuartile", "VIDEO_THIRD_QUARTILE"},
        {T::videoEnd, "videoEnd", "PLAYED"},
        {T::videoSkip, "videoSkip", "PLAYSKIP"},
        {T::videoError, "videoError", "VIDEO_ERROR"},
        {T::videoMute, "videoMute", "VIDEO_MUTE"},
        {T::videoUnmute, "videoUnmute", "VIDEO_UNMUTE"},
        {T::videoPause, "videoPause", "VIDEO_PAUSE"},
        {T::videoResume, "videoResume", "VIDEO_RESUME"},
        {T::error, "error", "ERROR"},
        {T::timeout, "timeout", "TIMEOUT"},
        {T::filterFill, "filterFill", "FILTER_FILL"},
        {T::deeplinkSuccess, "deeplinkSuccess", "DEEP_SUC"},
        {T::deeplinkFail, "deeplinkFail", "DEEP_FAIL"},
        {T::open, "open", "OPEN"},
        {T::rewardEarned, "rewardEarned", "REWARD_EARNED"},
        {T::splashSkip, "splashSkip", "SPLASH_SKIP"},
        {T::download, "download", "DOWNLOAD"},
        {T::downloaded, "downloaded", "DOWNLOADED"},
        {T::install, "install", "INSTALL"},
        {T::installed, "installed", "INSTALLED"},
        {T::win, "win", "WIN"},
        {T::loss, "loss", "LOSS"},
    }};
};

constexpr std::string_view eventName(ReportEventType type) { return enumRow(type).wireName; }

}  // namespace qor
