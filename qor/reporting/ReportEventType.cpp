#include "qor/reporting/ReportEventType.h"

namespace qor {

std::string_view eventName(ReportEventType type) {
    using T = ReportEventType;
    switch (type) {
        case T::requestDown: return "REQDOWN";
        case T::requestUpper: return "REQUPPER";
        case T::fill: return "FILL";
        case T::fillCount: return "FILL_COUNT";
        case T::show: return "SHOW";
        case T::click: return "CLICK";
        case T::close: return "CLOSE";
        case T::play: return "PLAY";
        case T::playClose: return "PLAY_CLOSE";
        case T::playSkip: return "PLAYSKIP";
        case T::played: return "PLAYED";
        case T::videoStart: return "PLAY";
        case T::videoFirstQuartile: return "VIDEO_FIRST_QUARTILE";
        case T::videoMidpoint: return "VIDEO_MIDPOINT";
        case T::videoThirdQuartile: return "VIDEO_THIRD_QUARTILE";
        case T::videoEnd: return "PLAYED";
        case T::videoSkip: return "PLAYSKIP";
        case T::videoError: return "VIDEO_ERROR";
        case T::videoMute: return "VIDEO_MUTE";
        case T::videoUnmute: return "VIDEO_UNMUTE";
        case T::videoPause: return "VIDEO_PAUSE";
        case T::videoResume: return "VIDEO_RESUME";
        case T::error: return "ERROR";
        case T::timeout: return "TIMEOUT";
        case T::filterFill: return "FILTER_FILL";
        case T::deeplinkSuccess: return "DEEP_SUC";
        case T::deeplinkFail: return "DEEP_FAIL";
        case T::open: return "OPEN";
        case T::rewardEarned: return "REWARD_EARNED";
        case T::splashSkip: return "SPLASH_SKIP";
        case T::download: return "DOWNLOAD";
        case T::downloaded: return "DOWNLOADED";
        case T::install: return "INSTALL";
        case T::installed: return "INSTALLED";
        case T::win: return "WIN";
        case T::loss: return "LOSS";
    }
    return "";
}

}  // namespace qor
