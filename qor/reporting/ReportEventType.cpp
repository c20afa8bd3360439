/*
 * Reads single columns of an event's table row, sorts events into categories, and maps numeric
 * codes and lower-case names back to events. Categories that compare the row's ID treat events
 * sharing an ID alike, while the video and high-priority checks compare the case itself. The
 * reverse lookups are not full inverses: a code or name shared by several events resolves to one
 * of them, and unmatched input gives nullopt.
 */
#include "qor/reporting/ReportEventType.h"

#include <array>

#include "qor/platform/text/Text.h"

namespace qor {

std::string_view eventName(ReportEventType type) { return enumRow(type).wireName; }
std::string_view getEventName(ReportEventType type) { return enumRow(type).lowerName; }
std::string_view getDisplayName(ReportEventType type) { return enumRow(type).displayName; }
std::string_view getDescription(ReportEventType type) { return getDisplayName(type); }
ReportEventID eventID(ReportEventType type) { return enumRow(type).eventID; }
// The code does not identify the event by itself: play and videoStart both give 12.
std::int64_t getTypeCode(ReportEventType type) { return rawValue(eventID(type)); }
bool isAdEvent(ReportEventType type) {
    using I = ReportEventID;
    const I id = eventID(type);
    // fill is also in the request set, so the categories overlap and must not be treated as a
    // partition.
    return id == I::fill || id == I::fillCount || id == I::close || id == I::show || id == I::click;
}
bool isRequestEvent(ReportEventType type) {
    using I = ReportEventID;
    const I id = eventID(type);
    return id == I::reqDown || id == I::reqUpper || id == I::fill;
}
bool isDownloadInstallEvent(ReportEventType type) {
    using I = ReportEventID;
    const I id = eventID(type);
    return id == I::download || id == I::downloaded || id == I::install || id == I::installed;
}
bool isVideoEvent(ReportEventType type) {
    // Depends on declaration order: a case inserted between play and videoResume becomes a video
    // event. videoError lies inside the range, so it is both a video and an error event.
    return type >= ReportEventType::play && type <= ReportEventType::videoResume;
}
bool isErrorEvent(ReportEventType type) {
    const ReportEventID id = eventID(type);
    // videoError carries the error ID, so it answers true without being listed.
    return id == ReportEventID::error || id == ReportEventID::timeout;
}
bool isDeepLinkEvent(ReportEventType type) {
    using I = ReportEventID;
    const I id = eventID(type);
    return id == I::deepSuccess || id == I::deepFail || id == I::open;
}
bool isHighPriority(ReportEventType type) {
    using T = ReportEventType;
    // Compared by case, so videoError answers false although it shares error's ID.
    return type == T::fill || type == T::show || type == T::click || type == T::error || type == T::timeout;
}

std::optional<ReportEventType> reportEventTypeFromTypeCode(std::int64_t code) {
    using T = ReportEventType;
    using I = ReportEventID;
    const auto id = reportEventIDFromRawValue(code);
    if (!id) return std::nullopt;
    // With no default label, a compiler that checks enum switches can point out an ID added
    // without a case here.
    switch (*id) {
        case I::reqDown: return T::requestDown;
        case I::reqUpper: return T::requestUpper;
        case I::fill: return T::fill;
        case I::fillCount: return T::fillCount;
        case I::close: return T::close;
        case I::show: return T::show;
        case I::click: return T::click;
        case I::download: return T::download;
        case I::downloaded: return T::downloaded;
        case I::install: return T::install;
        case I::installed: return T::installed;
        case I::play: return T::play;
        case I::playClose: return T::playClose;
        case I::playSkip: return T::playSkip;
        case I::played: return T::played;
        // Code 16 belongs to error and videoError, so videoError comes back as error after a round
        // trip through its code.
        case I::error: return T::error;
        case I::timeout: return T::timeout;
        case I::filterFill: return T::filterFill;
        case I::deepSuccess: return T::deeplinkSuccess;
        case I::deepFail: return T::deeplinkFail;
        case I::open: return T::open;
        case I::videoFirstQuartile: return T::videoFirstQuartile;
        case I::videoMidpoint: return T::videoMidpoint;
        case I::videoThirdQuartile: return T::videoThirdQuartile;
        case I::videoMute: return T::videoMute;
        case I::videoUnmute: return T::videoUnmute;
        case I::videoPause: return T::videoPause;
        case I::videoResume: return T::videoResume;
    }
    return std::nullopt;
}

std::optional<ReportEventType> reportEventTypeFromEventName(std::optional<std::string_view> name) {
    using T = ReportEventType;
    // Searched in this order; the first whose lower-case name matches wins.
    static constexpr std::array<T, 29> kNamed = {
        T::requestDown,
        T::requestUpper,
        T::fill,
        T::fillCount,
        T::close,
        T::show,
        T::click,
        T::download,
        T::downloaded,
        T::install,
        T::installed,
        T::play,
        T::playClose,
        T::playSkip,
        T::played,
        T::videoFirstQuartile,
        T::videoMidpoint,
        T::videoThirdQuartile,
        T::videoError,
        T::videoMute,
        T::videoUnmute,
        T::videoPause,
        T::videoResume,
        T::error,
        T::timeout,
        T::filterFill,
        T::deeplinkSuccess,
        T::deeplinkFail,
        T::open,
    };
    // A missing name is treated as a blank one: both end up empty and return nullopt before the
    // search.
    const std::string text = platform::text::lowercased(platform::text::trimmedView(name.value_or("")));
    if (text.empty()) return std::nullopt;
    for (T type : kNamed) {
        // The input is already lower-cased, so "PLAY" matches the "play" column and returns play;
        // videoStart has the same name but is not in the list.
        if (getEventName(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace qor
