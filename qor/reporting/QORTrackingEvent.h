/*
 * Ties each tracking event to its raw text in both directions. The enumerators' implicit values 0
 * to 25 index the name table, and parsing walks the list of events and compares each one's name,
 * so both directions share one table.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qor {

// What can happen to an ad that a bid carries tracking URLs for; the raw value is the case name.
enum class QORTrackingEvent {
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
    download,
    downloaded,
    install,
    installed,
    win,
    loss,
};

// Must equal the number of enumerators: it sizes the event list and the name table, and bounds the
// parsing loop.
inline constexpr std::size_t kQORTrackingEventCount = 26;

inline constexpr std::array<QORTrackingEvent, kQORTrackingEventCount> kAllQORTrackingEvents = [] {
    std::array<QORTrackingEvent, kQORTrackingEventCount> events{};
    for (std::size_t i = 0; i < kQORTrackingEventCount; ++i) events[i] = static_cast<QORTrackingEvent>(i);
    return events;
}();

constexpr std::string_view toString(QORTrackingEvent event) {
    // Entries follow the enum's declaration order, since the event's value is the index:
    // videoError is 10 and picks the eleventh name. Inserting or moving an enumerator means doing
    // the same here.
    constexpr std::array<std::string_view, kQORTrackingEventCount> names = {
        "show",          "click",         "close",       "playStart",  "videoFirstQuartile", "videoMidpoint",
        "videoThirdQuartile", "playComplete", "playSkip", "playClose",  "videoError",         "videoMute",
        "videoUnmute",   "videoPause",    "videoResume", "splashSkip", "deepSuccess",        "deepFail",
        "open",          "reward",        "download",    "downloaded", "install",            "installed",
        "win",           "loss",
    };
    return names[static_cast<std::size_t>(event)];
}

// Exact, case-sensitive match of a raw value; any other text gives no value.
template <class E>
std::optional<E> fromString(std::string_view text);
template <>
constexpr std::optional<QORTrackingEvent> fromString<QORTrackingEvent>(std::string_view text) {
    // An empty text matches no name, so it ends in nullopt.
    for (auto event : kAllQORTrackingEvents) {
        if (toString(event) == text) return event;
    }
    return std::nullopt;
}

}  // namespace qor
