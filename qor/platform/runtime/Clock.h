// Internal: the source of all time in the SDK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "qor/platform/runtime/Date.h"

namespace qor::platform {

// Source of all time in the SDK: wall time, monotonic uptime, and deadlines that fire callbacks. Delayed work,
// timers, sleeps and timed waits are all scheduled on the installed clock, so a test that installs a
// ManualClock drives them by advancing it.
class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    virtual Date now() const = 0;
    virtual std::int64_t uptimeNanos() const = 0;

    // Calls `fire` once the uptime reaches `deadlineNanos`. The callback runs on the clock's own firing thread
    // (or the thread advancing a manual clock) and must only hand work off: enqueue, signal, notify.
    virtual TimerId schedule(std::int64_t deadlineNanos, std::function<void()> fire) = 0;
    // Drops a scheduled callback that has not fired yet; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;

    double uptimeSeconds() const { return static_cast<double>(uptimeNanos()) / 1e9; }
    // Uptime `seconds` from now; NaN counts as zero and the result saturates at the int64 bounds.
    std::int64_t deadlineAfter(double seconds) const;

    // The installed clock (the system clock unless a test installed another).
    static std::shared_ptr<Clock> current();
    static void install(std::shared_ptr<Clock> clock);
    static void installSystem();
};

// Converts seconds to nanoseconds; NaN gives 0, out-of-range values saturate.
std::int64_t secondsToNanos(double seconds);
// Adds with saturation at the int64 bounds.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
// Subtracts with saturation at the int64 bounds.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    Date now() const override;
    std::int64_t uptimeNanos() const override;
    TimerId schedule(std::int64_t deadlineNanos, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    static std::shared_ptr<SystemClock> shared();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A clock that stands still until advanced. Advancing fires every callback that falls due, in deadline order
// (ties in scheduling order), with the clock reading each callback's deadline while it fires.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date::fromSecondsSince1970(1'700'000'000.0),
                         std::int64_t uptimeNanos = 1'000'000'000);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    Date now() const override;
    std::int64_t uptimeNanos() const override;
    TimerId schedule(std::int64_t deadlineNanos, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    void advance(double seconds);
    void advanceNanos(std::int64_t nanos);
    // Moves the wall time only, as a user changing the device clock would; uptime and deadlines are untouched.
    void setWallTime(Date date);
    std::size_t pendingCount() const;
    std::optional<std::int64_t> nextDeadline() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Installs a clock for the lifetime of the object and restores the previous one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace qor::platform
