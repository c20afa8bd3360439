// Internal: installs a manual clock at a given instant.
#pragma once

#include <cstdint>
#include <memory>

#include "qor/platform/runtime/Clock.h"

namespace qor::testkit {

// Installs a manual clock standing at `start` (epoch milliseconds) for the lifetime of the object.
class ManualClockAt {
public:
    static constexpr std::int64_t kStartMillis = 1'700'000'000'000;

    explicit ManualClockAt(std::int64_t startMillis = kStartMillis)
        : clock_(std::make_shared<platform::ManualClock>(
              platform::Date::fromSecondsSince1970(static_cast<double>(startMillis) / 1000.0))),
          scoped_(clock_) {}

    void advanceMillis(std::int64_t millis) { clock_->advanceNanos(millis * 1'000'000); }
    // Moves the wall time only, as a user changing the device clock would.
    void setMillis(std::int64_t millis) {
        clock_->setWallTime(platform::Date::fromSecondsSince1970(static_cast<double>(millis) / 1000.0));
    }
    platform::ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<platform::ManualClock> clock_;
    platform::ScopedClock scoped_;
};

}  // namespace qor::testkit
