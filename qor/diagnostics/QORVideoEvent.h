#pragma once

#include <array>

#include "qor/reporting/QORTrackingEvent.h"
#include "qor/reporting/ReportEventType.h"

namespace qor {

// What video players, video views and report coordinators exchange about playback.
enum class QORVideoEvent { start, firstQuartile, midpoint, thirdQuartile, end, skip, error, mute, unmute, pause, resume };

inline constexpr std::array<QORVideoEvent, 11> kAllQORVideoEvents = {
    QORVideoEvent::start, QORVideoEvent::firstQuartile, QORVideoEvent::midpoint, QORVideoEvent::thirdQuartile,
    QORVideoEvent::end,   QORVideoEvent::skip,          QORVideoEvent::error,    QORVideoEvent::mute,
    QORVideoEvent::unmute, QORVideoEvent::pause,        QORVideoEvent::resume,
};

// The report event of the same name: videoStart ... videoResume, the video event's position plus 11.
constexpr ReportEventType reportEventType(QORVideoEvent event) {
    return static_cast<ReportEventType>(static_cast<int>(event) + static_cast<int>(ReportEventType::videoStart));
}

// The tracking event of a video event; none maps to playClose.
constexpr QORTrackingEvent trackingEvent(QORVideoEvent event) {
    constexpr std::array<QORTrackingEvent, 11> table = {
        QORTrackingEvent::playStart,    QORTrackingEvent::videoFirstQuartile, QORTrackingEvent::videoMidpoint,
        QORTrackingEvent::videoThirdQuartile, QORTrackingEvent::playComplete, QORTrackingEvent::playSkip,
        QORTrackingEvent::videoError,   QORTrackingEvent::videoMute,          QORTrackingEvent::videoUnmute,
        QORTrackingEvent::videoPause,   QORTrackingEvent::videoResume,
    };
    return table[static_cast<std::size_t>(event)];
}

}  // namespace qor
