/*
 * Records when fill and error events happen for a pair of texts and refuses a fill once an error
 * is recorded under the same key. A key joins both texts with the current clock second, so reports
 * and lookups meet in one entry only within that second. The reporting calls create entries; the
 * checking, fixing and reading calls only look them up. One mutex guards the map and the counter,
 * and times below 1 count as not recorded.
 */
#include "qor/compat/EventTimingController.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Text.h"
#include "qor/util/TimeUtils.h"

namespace qor {

struct EventTimingController::State {
    std::mutex lock_;
    std::unordered_map<std::string, EventSequence> eventSequenceMap_;
    std::int64_t globalSequenceNumber_ = 0;
};

EventTimingController::EventTimingController() : state_(std::make_unique<State>()) {}
EventTimingController::~EventTimingController() = default;

namespace {

std::string eventTimingKeyPart(std::optional<std::string_view> text) {
    // Absent text, or text that trims to nothing, becomes "unknown", so no key part is empty.
    std::string_view trimmed = text ? platform::text::trimmedView(*text) : std::string_view();
    return trimmed.empty() ? std::string("unknown") : std::string(trimmed);
}

std::string eventTimingKey(std::optional<std::string_view> a, std::optional<std::string_view> b, std::int64_t nowMs) {
    // The second argument comes first: a = "x" and b = "y" at 5900 ms give "y_x_5", and so does
    // 5200 ms, since the division drops the milliseconds.
    return eventTimingKeyPart(b) + "_" + eventTimingKeyPart(a) + "_" + std::to_string(nowMs / 1000);
}

}  // namespace

EventTimingController& EventTimingController::shared() {
    // Never deleted, so the object stays usable while other statics are destroyed at exit.
    static auto* instance = new EventTimingController();
    return *instance;
}

std::string EventTimingController::sequenceKey(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    return eventTimingKey(a, b, TimeUtils::millisecondsTimestamp());
}

// The caller must hold lock_, since this may insert and advance the counter. The reference
// survives later inserts, because unordered_map keeps elements in place on a rehash, but not the
// erasure of its entry.
EventTimingController::EventSequence& EventTimingController::sequenceFor(const std::string& key) {
    const auto [found, inserted] = state_->eventSequenceMap_.try_emplace(key);
    if (inserted) found->second.sequenceNumber = ++state_->globalSequenceNumber_;
    return found->second;
}

bool EventTimingController::canReportFillEvent(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    const std::string key = eventTimingKey(a, b, now);
    std::lock_guard guard(state_->lock_);
    EventSequence& sequence = sequenceFor(key);
    if (sequence.errorEventTime >= 1) return false;
    sequence.fillEventTime = now;
    return true;
}

bool EventTimingController::canReportErrorEvent(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    // The time is read before the lock is taken, so a fill with a later time can be stored first:
    // the entry then holds fill 5201 and error 5200.
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    const std::string key = eventTimingKey(a, b, now);
    std::lock_guard guard(state_->lock_);
    sequenceFor(key).errorEventTime = now;
    return true;
}

bool EventTimingController::validateEventSequence(std::optional<std::string_view> a,
                                                  std::optional<std::string_view> b) const {
    const std::string key = sequenceKey(a, b);
    std::lock_guard guard(state_->lock_);
    const auto found = state_->eventSequenceMap_.find(key);
    // Without an entry or a fill there is nothing to compare, so the order counts as valid.
    if (found == state_->eventSequenceMap_.end() || found->second.fillEventTime <= 0) return true;
    const EventSequence& sequence = found->second;
    // The fill must be strictly earlier than a recorded error: 5200 for both gives false.
    return sequence.fillEventTime < sequence.errorEventTime || sequence.errorEventTime <= 0;
}

void EventTimingController::fixTimingIssue(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    const std::string key = sequenceKey(a, b);
    std::lock_guard guard(state_->lock_);
    const auto found = state_->eventSequenceMap_.find(key);
    if (found == state_->eventSequenceMap_.end()) return;
    EventSequence& sequence = found->second;
    if (sequence.errorEventTime > 0 && sequence.errorEventTime < sequence.fillEventTime) {
        // With fill 5201 and error 5200 the fill becomes 5199, which puts it before the error.
        sequence.fillEventTime = sequence.errorEventTime - 1;
    }
}

void EventTimingController::cleanupExpiredSequences() {
    const std::int64_t now = TimeUtils::millisecondsTimestamp();
    std::lock_guard guard(state_->lock_);
    std::erase_if(state_->eventSequenceMap_, [now](const auto& entry) {
        const std::int64_t last = std::max(entry.second.fillEventTime, entry.second.errorEventTime);
        // Age runs from the later event. An entry with no recorded time is kept, as is one aged
        // exactly kSequenceLifetimeMs.
        return last > 0 && platform::saturatingSubtract(now, last) > kSequenceLifetimeMs;
    });
}

std::string EventTimingController::getTimingStatistics() const {
    std::vector<EventSequence> sequences;
    {
        // Copies the entries so that counting and text building run without holding up reporters.
        std::lock_guard guard(state_->lock_);
        sequences.reserve(state_->eventSequenceMap_.size());
        for (const auto& [key, sequence] : state_->eventSequenceMap_) sequences.push_back(sequence);
    }
    std::int64_t normal = 0;
    std::int64_t abnormal = 0;
    std::int64_t fillOnly = 0;
    std::int64_t errorOnly = 0;
    for (const EventSequence& sequence : sequences) {
        if (sequence.fillEventTime >= 1) {
            if (sequence.errorEventTime < 1) {
                ++fillOnly;
            } else if (sequence.fillEventTime < sequence.errorEventTime) {
                ++normal;
            } else {
                // Equal times land here too.
                ++abnormal;
            }
        } else if (sequence.errorEventTime > 0) {
            ++errorOnly;
        }
    }
    return "事件时序统计 - 总计: " + std::to_string(sequences.size()) + ", 正常时序: " + std::to_string(normal) +
           ", 异常时序: " + std::to_string(abnormal) + ", 仅填充: " + std::to_string(fillOnly) +
           ", 仅错误: " + std::to_string(errorOnly);
}

std::optional<EventTimingController::EventSequence> EventTimingController::getEventSequence(
    std::optional<std::string_view> a, std::optional<std::string_view> b) const {
    const std::string key = sequenceKey(a, b);
    std::lock_guard guard(state_->lock_);
    const auto found = state_->eventSequenceMap_.find(key);
    if (found == state_->eventSequenceMap_.end()) return std::nullopt;
    // Returns a copy, so the caller holds nothing that needs the lock.
    return found->second;
}

}  // namespace qor
