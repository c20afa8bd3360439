// Public: what players, video views and coordinators exchange about playback.
#pragma once

#include "qor/base/EnumNames.h"
#include "qor/base/QORTrackingEvent.h"
#include "qor/reporting/ReportEventType.h"

namespace qor {

// What video players, video views and report coordinators exchange about playback.
enum class QORVideoEvent {
    start,
    firstQuartile,
    midpoint,
    thirdQuartile,
    end,
    skip,
    error,
    mute,
    unmute,
    pause,
    resume
};

// An event's row: its name and the tracking event it counts as (none counts as playClose).
struct QORVideoEventRow {
    QORVideoEvent value;
    std::string_view name;
    QORTrackingEvent trackingEvent;
};

template <>
struct EnumNames<QORVideoEvent> {
    using T = QORTrackingEvent;
    static constexpr std::array<QORVideoEventRow, 11> table{{
        {QORVideoEvent::start, "start", T::playStart},
        {QORVideoEvent::firstQuartile, "firstQuartile", T::videoFirstQuartile},
        {QORVideoEvent::midpoint, "midpoint", T::videoMidpoint},
        {QORVideoEvent::thirdQuartile, "thirdQuartile", T::videoThirdQuartile},
        {QORVideoEvent::end, "end", T::playComplete},
        {QORVideoEvent::skip, "skip", T::playSkip},
        {QORVideoEvent::error, "error", T::videoError},
        {QORVideoEvent::mute, "mute", T::videoMute},
        {QORVideoEvent::unmute, "unmute", T::videoUnmute},
        {QORVideoEvent::pause, "pause", T::videoPause},
        {QORVideoEvent::resume, "resume", T::videoResume},
    }};
};

// The report event of the same name: videoStart ... videoResume, the video event's position plus 11.
constexpr ReportEventType reportEventType(QORVideoEvent event) {
    return static_cast<ReportEventType>(static_cast<int>(event) + static_cast<int>(ReportEventType::videoStart));
}

QORTrackingEvent trackingEvent(QORVideoEvent event);

}  // namespace qor
