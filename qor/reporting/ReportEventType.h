#pragma once

#include <cstddef>
#include <string_view>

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

inline constexpr std::size_t kReportEventTypeCount = 36;

// The upper-case wire name of the event ("CLICK", "VIDEO_PAUSE"). Some cases share one: play and videoStart give
// "PLAY", playSkip and videoSkip "PLAYSKIP", played and videoEnd "PLAYED".
std::string_view eventName(ReportEventType type);

}  // namespace qor
