/*
 * Joins session id and event name into one key and lets a set's insert decide, under the lock,
 * whether the pair is new.
 */
#include "qor/display/QOREventDeduplicator.h"

namespace qor {

bool QOREventDeduplicator::markIfFirst(std::string_view sessionId, QORDisplayEventType event) {
    const std::string_view name = toString(event);
    std::string key;
    key.reserve(sessionId.size() + 1 + name.size());
    key.append(sessionId).append(1, '#').append(name);
    std::lock_guard guard(mutex_);
    return handledKeys_.insert(std::move(key)).second;
}

void QOREventDeduplicator::reset() {
    std::unordered_set<std::string> forgotten;
    {
        std::lock_guard guard(mutex_);
        // Swapped out so the old keys are freed after the lock is released.
        forgotten.swap(handledKeys_);
    }
}

}  // namespace qor
