// Public: keeps a fill from being reported after an error, per placement and second.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Owned.h"

namespace qor {

// Keeps, per placement and wall-clock second, when the fill event and the error event were reported, so that a
// fill is not reported after an error. The two texts of every operation are joined into the key as
// "<b>_<a>_<epoch seconds>" (each trimmed, "unknown" when blank): a fill and an error meet only within one second.
// Sequences stay until cleanupExpiredSequences(), which drops those idle for more than five minutes. Any thread
// may call; one lock over the map and the sequence counter.
class EventTimingController {
public:
    ~EventTimingController();
    // The two times of one key (epoch milliseconds, -1 until reported) and its place in creation order.
    struct EventSequence {
        std::int64_t fillEventTime = -1;
        std::int64_t errorEventTime = -1;
        std::int64_t sequenceNumber = 0;
    };

    static constexpr std::int64_t kSequenceLifetimeMs = 300'000;

    EventTimingController();
    static EventTimingController& shared();
    static EventTimingController& getInstance() { return shared(); }

    // Records the fill and answers true unless an error was recorded in the sequence.
    bool canReportFillEvent(std::optional<std::string_view> a, std::optional<std::string_view> b);
    // Records (or overwrites) the error time; always true.
    bool canReportErrorEvent(std::optional<std::string_view> a, std::optional<std::string_view> b);
    // False only when the sequence has a fill and an error at or before it.
    bool validateEventSequence(std::optional<std::string_view> a, std::optional<std::string_view> b) const;
    // Moves a fill that lies after the error to 1 ms before the error.
    void fixTimingIssue(std::optional<std::string_view> a, std::optional<std::string_view> b);
    void cleanupExpiredSequences();
    // "事件时序统计 - 总计: 2, 正常时序: 1, 异常时序: 0, 仅填充: 1, 仅错误: 0".
    std::string getTimingStatistics() const;

    // A copy of the current second's sequence of the two texts, for inspection.
    std::optional<EventSequence> getEventSequence(std::optional<std::string_view> a,
                                                  std::optional<std::string_view> b) const;
    static std::string sequenceKey(std::optional<std::string_view> a, std::optional<std::string_view> b);

private:
    // Requires the lock.
    EventSequence& sequenceFor(const std::string& key);

    // The state behind the lock, declared in the implementation file: its containers stay out of this header.
    struct State;
    platform::Owned<State> state_;
};

}  // namespace qor
