// Internal: lets each display event of a session through once.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "qor/display/QORDisplayEventType.h"

namespace qor {

// Lets each display event of a session through once. One per shown ad; callable from any thread.
class QOREventDeduplicator {
public:
    QOREventDeduplicator() = default;
    QOREventDeduplicator(const QOREventDeduplicator&) = delete;
    QOREventDeduplicator& operator=(const QOREventDeduplicator&) = delete;

    // True only the first time the pair is seen since creation or the last reset.
    bool markIfFirst(std::string_view sessionId, QORDisplayEventType event);
    // Forgets every pair.
    void reset();

private:
    std::mutex mutex_;
    // "<session id>#<event>"
    std::unordered_set<std::string> handledKeys_;
};

}  // namespace qor
