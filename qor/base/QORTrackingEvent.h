// Public: what can happen to an ad that a bid carries tracking URLs for.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// What can happen to an ad that a bid carries tracking URLs for; the raw value is the case name.
enum class QORTrackingEvent {
    // The cases carry no explicit values, so their numbers follow from their order here: show is
    // 0, click is 1, loss is 25. The text in the table below is what stays the same when cases are
    // reordered.
    show,
    click,
    close,
    playStart,
    videoFirstQuartile,
    videoMidpoint,
    videoThirdQuartile,
    playComplete,
    playSkip,
    playClose,
    videoError,
    videoMute,
    videoUnmute,
    videoPause,
    videoResume,
    splashSkip,
    deepSuccess,
    deepFail,
    open,
    reward,
    // A case of its own beside downloaded, as install is beside installed. Each pair differs only
    // in its ending, so the texts have to be compared whole, not by prefix.
    download,
    downloaded,
    install,
    installed,
    win,
    loss,
};

// Gives each of the 26 cases its text, in declaration order and spelled like the case.
template <>
struct EnumNames<QORTrackingEvent> {
    // The size is written out by hand. A new row needs it raised, or the table does not compile; a
    // new case without a row still compiles but has no text here.
    static constexpr std::array<EnumName<QORTrackingEvent>, 26> table{{
        {QORTrackingEvent::show, "show"},
        {QORTrackingEvent::click, "click"},
        {QORTrackingEvent::close, "close"},
        {QORTrackingEvent::playStart, "playStart"},
        {QORTrackingEvent::videoFirstQuartile, "videoFirstQuartile"},
        {QORTrackingEvent::videoMidpoint, "videoMidpoint"},
        {QORTrackingEvent::videoThirdQuartile, "videoThirdQuartile"},
        {QORTrackingEvent::playComplete, "playComplete"},
        {QORTrackingEvent::playSkip, "playSkip"},
        {QORTrackingEvent::playClose, "playClose"},
        {QORTrackingEvent::videoError, "videoError"},
        {QORTrackingEvent::videoMute, "videoMute"},
        {QORTrackingEvent::videoUnmute, "videoUnmute"},
        {QORTrackingEvent::videoPause, "videoPause"},
        {QORTrackingEvent::videoResume, "videoResume"},
        {QORTrackingEvent::splashSkip, "splashSkip"},
        {QORTrackingEvent::deepSuccess, "deepSuccess"},
        {QORTrackingEvent::deepFail, "deepFail"},
        {QORTrackingEvent::open, "open"},
        {QORTrackingEvent::reward, "reward"},
        {QORTrackingEvent::download, "download"},
        {QORTrackingEvent::downloaded, "downloaded"},
        {QORTrackingEvent::install, "install"},
        {QORTrackingEvent::installed, "installed"},
        {QORTrackingEvent::win, "win"},
        {QORTrackingEvent::loss, "loss"},
    }};
};

}  // namespace qor
