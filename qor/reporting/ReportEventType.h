// Public: the legacy report event vocabulary.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qor/base/EnumNames.h"
#include "qor/base/QORTrackingEvent.h"
#include "qor/reporting/ReportEventID.h"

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

// An event's row. Several cases share a legacy identity: play and videoStart; played, videoEnd and rewardEarned;
// playSkip, videoSkip and splashSkip; open, win and loss; error and videoError (one ID, two names). The lower-case
// name is the wire name lower-cased except for rewardEarned, splashSkip, win and loss, which answer with the
// name of the event whose ID they share.
struct ReportEventTypeRow {
    ReportEventType value;
    std::string_view name;
    // The upper-case name the report service knows the event by ("CLICK", "VIDEO_PAUSE").
    std::string_view wireName;
    std::string_view lowerName;
    ReportEventID eventID;
    std::string_view displayName;
    // What the event fires on a bid's tracking URLs; none for the request, fill and error bookkeeping events.
    std::optional<QORTrackingEvent> trackingEvent;
};

template <>
struct EnumNames<ReportEventType> {
    using T = ReportEventType;
    using I = ReportEventID;
    using E = QORTrackingEvent;
    static constexpr std::optional<E> none = std::nullopt;
    static constexpr std::array<ReportEventTypeRow, 36> table{{
        {T::requestDown, "requestDown", "REQDOWN", "reqdown", I::reqDown, "下游请求数", none},
        {T::requestUpper, "requestUpper", "REQUPPER", "requpper", I::reqUpper, "上游请求数", none},
        {T::fill, "fill", "FILL", "fill", I::fill, "填充", none},
        {T::fillCount, "fillCount", "FILL_COUNT", "fill_count", I::fillCount, "填充数", none},
        {T::show, "show", "SHOW", "show", I::show, "展示", E::show},
        {T::click, "click", "CLICK", "click", I::click, "点击", E::click},
        {T::close, "close", "CLOSE", "close", I::close, "关闭", E::close},
        {T::play, "play", "PLAY", "play", I::play, "视频播放开始", E::playStart},
        {T::playClose, "playClose", "PLAY_CLOSE", "play_close", I::playClose, "视频播放关闭", E::playClose},
        {T::playSkip, "playSkip", "PLAYSKIP", "playskip", I::playSkip, "视频跳过", E::playSkip},
        {T::played, "played", "PLAYED", "played", I::played, "视频播放完成", E::playComplete},
        {T::videoStart, "videoStart", "PLAY", "play", I::play, "视频播放开始", E::playStart},
        {T::videoFirstQuartile, "videoFirstQuartile", "VIDEO_FIRST_QUARTILE", "video_first_quartile",
         I::videoFirstQuartile, "视频播放四分之一", E::videoFirstQuartile},
        {T::videoMidpoint, "videoMidpoint", "VIDEO_MIDPOINT", "video_midpoint", I::videoMidpoint, "视频播放二分之一",
         E::videoMidpoint},
        {T::videoThirdQuartile, "videoThirdQuartile", "VIDEO_THIRD_QUARTILE", "video_third_quartile",
         I::videoThirdQuartile, "视频播放四分之三", E::videoThirdQuartile},
        {T::videoEnd, "videoEnd", "PLAYED", "played", I::played, "视频播放完成", E::playComplete},
        {T::videoSkip, "videoSkip", "PLAYSKIP", "playskip", I::playSkip, "视频跳过", E::playSkip},
        {T::videoError, "videoError", "VIDEO_ERROR", "video_error", I::error, "视频播放错误", E::videoError},
        {T::videoMute, "videoMute", "VIDEO_MUTE", "video_mute", I::videoMute, "视频静音", E::videoMute},
        {T::videoUnmute, "videoUnmute", "VIDEO_UNMUTE", "video_unmute", I::videoUnmute, "视频取消静音", E::videoUnmute},
        {T::videoPause, "videoPause", "VIDEO_PAUSE", "video_pause", I::videoPause, "视频暂停", E::videoPause},
        {T::videoResume, "videoResume", "VIDEO_RESUME", "video_resume", I::videoResume, "视频恢复播放", E::videoResume},
        {T::error, "error", "ERROR", "error", I::error, "错误", none},
        {T::timeout, "timeout", "TIMEOUT", "timeout", I::timeout, "超时", none},
        {T::filterFill, "filterFill", "FILTER_FILL", "filter_fill", I::filterFill, "过滤填充", none},
        {T::deeplinkSuccess, "deeplinkSuccess", "DEEP_SUC", "deep_suc", I::deepSuccess, "深度链接成功", E::deepSuccess},
        {T::deeplinkFail, "deeplinkFail", "DEEP_FAIL", "deep_fail", I::deepFail, "深度链接失败", E::deepFail},
        {T::open, "open", "OPEN", "open", I::open, "打开APP", E::open},
        {T::rewardEarned, "rewardEarned", "REWARD_EARNED", "played", I::played, "视频播放完成", E::reward},
        {T::splashSkip, "splashSkip", "SPLASH_SKIP", "playskip", I::playSkip, "视频跳过", E::splashSkip},
        {T::download, "download", "DOWNLOAD", "download", I::download, "开始下载", E::download},
        {T::downloaded, "downloaded", "DOWNLOADED", "downloaded", I::downloaded, "下载完成", E::downloaded},
        {T::install, "install", "INSTALL", "install", I::install, "开始安装", E::install},
        {T::installed, "installed", "INSTALLED", "installed", I::installed, "安装完成", E::installed},
        {T::win, "win", "WIN", "open", I::open, "打开APP", E::win},
        {T::loss, "loss", "LOSS", "open", I::open, "打开APP", E::loss},
    }};
};

// The row's columns. Defined in the .cpp file: the table's first-use check then runs there, not in every host.
std::string_view eventName(ReportEventType type);
std::string_view getEventName(ReportEventType type);
std::string_view getDisplayName(ReportEventType type);
std::string_view getDescription(ReportEventType type);
ReportEventID eventID(ReportEventType type);
std::int64_t getTypeCode(ReportEventType type);
bool isAdEvent(ReportEventType type);
bool isRequestEvent(ReportEventType type);
bool isDownloadInstallEvent(ReportEventType type);
// By case, not by ID: play through videoResume; rewardEarned and splashSkip are not video events.
bool isVideoEvent(ReportEventType type);
bool isErrorEvent(ReportEventType type);
// By ID, so win and loss (which share open's ID) answer true.
bool isDeepLinkEvent(ReportEventType type);
bool isHighPriority(ReportEventType type);

// The event a numeric code stands for; where several share a code, the plain legacy one (12 play, 14 playSkip,
// 15 played, 16 error, 21 open). Nothing for 22 to 24 and outside 1 to 31.
std::optional<ReportEventType> reportEventTypeFromTypeCode(std::int64_t code);

// The event whose lower-case name equals the trimmed, lower-cased name, among the legacy events only: the
// aliases (videoStart, videoEnd, videoSkip) and rewardEarned, splashSkip, win and loss are never answered.
std::optional<ReportEventType> reportEventTypeFromEventName(std::optional<std::string_view> name);

}  // namespace qor
