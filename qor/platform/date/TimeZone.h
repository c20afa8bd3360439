// Internal: time zones with their rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/runtime/Date.h"

namespace qor::platform {

// A time zone with its rules (daylight saving included). Immutable; copies share the rules.
class TimeZone {
public:
    // The zone the SDK treats as the device's: a test override when one is set, else the system zone.
    static TimeZone current();
    // The system zone (TZ, else /etc/localtime), read once per process.
    static TimeZone system();
    static TimeZone utc();
    // An IANA zone such as "Asia/Shanghai", or a fixed-offset id such as "GMT+05:30"; nothing for unknown ids.
    static std::optional<TimeZone> named(std::string_view identifier);
    // A zone at a fixed offset east of GMT, named like "GMT+0530".
    static TimeZone fixed(int secondsEastOfGmt);

    // Replaces what current() answers, process-wide; nothing restores the system zone. Prefer ScopedTimeZone.
    static void setCurrentOverride(std::optional<TimeZone> zone);

    std::string identifier() const;
    // Offset from GMT at the instant, in seconds, east positive, daylight saving included.
    int offsetSeconds(Date at) const;

    bool operator==(const TimeZone& other) const { return identifier() == other.identifier(); }

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// Makes current() answer `zone` until the guard ends, then restores what it answered before.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const TimeZone& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<TimeZone> previous_;
};

}  // namespace qor::platform
