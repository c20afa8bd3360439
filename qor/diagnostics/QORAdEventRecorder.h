// Internal: diagnostics-only memory of recent trace events and errors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "qor/diagnostics/QORAdTraceEvent.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

struct QORAdEventRecorderSnapshot {
    std::int64_t totalRecorded = 0;
    std::vector<QORAdTraceEvent> recentEvents;
    std::vector<QORError> recentErrors;

    bool operator==(const QORAdEventRecorderSnapshot&) const = default;
};

// Process-wide, diagnostics-only memory of the most recent trace events and errors of the whole SDK. Off until
// configured on; nothing here is persisted, sent or logged.
class QORAdEventRecorder {
public:
    static constexpr std::int64_t kDefaultMaxEventCount = 200;
    static constexpr std::int64_t kDefaultMaxErrorCount = 80;
    static constexpr std::int64_t kMinEventCount = 50;
    static constexpr std::int64_t kMinErrorCount = 20;

    QORAdEventRecorder() = default;

    static QORAdEventRecorder& shared();

    // Limits below their floors (50 events, 20 errors) are raised; switching off clears the count and both lists.
    // A lower limit shortens a list at its next append.
    void configure(bool enabled, std::int64_t maxEventCount = kDefaultMaxEventCount,
                   std::int64_t maxErrorCount = kDefaultMaxErrorCount);
    bool isEnabled() const;

    void record(const QORAdTraceEvent& event);
    // Keeps the trace's own event rather than a copy of it.
    void record(std::shared_ptr<const QORAdTraceRecord> event);
    // Errors are kept apart and do not count towards totalRecorded.
    void record(const QORError& error);

    // The last max(1, limit) entries of each list, oldest first.
    QORAdEventRecorderSnapshot snapshot(std::int64_t limit) const;

private:
    mutable std::mutex mutex_;
    // Written under the lock; read without it by isEnabled().
    std::atomic<bool> enabled_{false};
    std::size_t maxEventCount_ = static_cast<std::size_t>(kDefaultMaxEventCount);
    std::size_t maxErrorCount_ = static_cast<std::size_t>(kDefaultMaxErrorCount);
    std::int64_t totalRecorded_ = 0;
    std::deque<std::shared_ptr<const QORAdTraceRecord>> events_;
    std::deque<QORError> errors_;
};

}  // namespace qor
