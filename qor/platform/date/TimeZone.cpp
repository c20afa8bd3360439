/*
 * Wraps ICU time zones in values that share a constant Impl, and keeps one process-wide override.
 * current answers the override when it is set and system otherwise; setCurrentOverride and
 * ScopedTimeZone write it. Each access to the override holds the mutex in OverrideState, so new
 * code that touches it must lock as well.
 */
#include "qor/platform/date/TimeZone.h"

#include <unicode/simpletz.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "qor/platform/date/TimeZoneImpl.h"
#include "qor/platform/text/Utf16Text.h"

namespace qor::platform {

namespace {

struct OverrideState {
    std::mutex mutex;
    std::optional<TimeZone> zone;
};

// A local static is built on first use and its construction is thread-safe, so current also works
// from the initialisers of other static objects.
OverrideState& overrideState() {
    static OverrideState state;
    return state;
}

}  // namespace

TimeZone TimeZone::system() {
    static const TimeZone zone = [] {
        auto impl = std::make_shared<Impl>();
        impl->zone.reset(icu::TimeZone::createDefault());
        // ICU owns the zone that getGMT returns, while Impl deletes the one it holds, hence the
        // clone.
        if (!impl->zone) impl->zone.reset(icu::TimeZone::getGMT()->clone());
        return TimeZone(std::move(impl));
    }();
    return zone;
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = [] {
        auto impl = std::make_shared<Impl>();
        impl->zone.reset(icu::TimeZone::createTimeZone("UTC"));
        return TimeZone(std::move(impl));
    }();
    return zone;
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(detail::fromUtf8(identifier)));
    icu::UnicodeString id;
    // For an unknown id ICU returns a placeholder zone instead of null; its id is what gives the
    // failure away.
    if (!zone || zone->getID(id) == UCAL_UNKNOWN_ZONE_ID) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->zone = std::move(zone);
    return TimeZone(std::move(impl));
}

TimeZone TimeZone::fixed(int secondsEastOfGmt) {
    const int magnitude = std::abs(secondsEastOfGmt);
    char name[32];
    // The hours and minutes come from the magnitude, so -12600 gives GMT-0330. Seconds below a
    // full minute do not show in the name.
    std::snprintf(name, sizeof name, "GMT%c%02d%02d", secondsEastOfGmt < 0 ? '-' : '+', magnitude / 3600,
                  magnitude % 3600 / 60);
    auto impl = std::make_shared<Impl>();
    // ICU takes the raw offset in milliseconds.
    impl->zone = std::make_unique<icu::SimpleTimeZone>(secondsEastOfGmt * 1000, icu::UnicodeString(name));
    return TimeZone(std::move(impl));
}

TimeZone TimeZone::current() {
    {
        OverrideState& state = overrideState();
        // The lock ends with this block, so the first call of system, which has to look up the
        // zone, runs without it.
        std::lock_guard lock(state.mutex);
        if (state.zone) return *state.zone;
    }
    return system();
}

void TimeZone::setCurrentOverride(std::optional<TimeZone> zone) {
    OverrideState& state = overrideState();
    std::lock_guard lock(state.mutex);
    state.zone = std::move(zone);
}

std::string TimeZone::identifier() const {
    icu::UnicodeString id;
    impl_->zone->getID(id);
    return detail::toUtf8(id);
}

int TimeZone::offsetSeconds(Date at) const {
    double millis = at.secondsSince1970 * 1000.0;
    // A non-finite date counts as 1970, as it does in localCivilTime, so the offset and the fields
    // there belong to the same instant.
    if (!std::isfinite(millis)) millis = 0.0;
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false argument marks millis as UTC rather than local wall time; raw and dst come back in
    // milliseconds.
    impl_->zone->getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

// Saves and replaces the override under one lock. Guards must end in reverse order of creation,
// since each restores the override it found, and other threads see the change too.
ScopedTimeZone::ScopedTimeZone(const TimeZone& zone) {
    OverrideState& state = overrideState();
    std::lock_guard lock(state.mutex);
    previous_ = state.zone;
    state.zone = zone;
}

ScopedTimeZone::~ScopedTimeZone() {
    OverrideState& state = overrideState();
    std::lock_guard lock(state.mutex);
    state.zone = std::move(previous_);
}

}  // namespace qor::platform
