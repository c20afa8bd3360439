// Internal: the order in which the events of one display may happen.
#pragma once

#include "qor/display/QORAdDisplaySession.h"

namespace qor {

// The order in which the events of one display may happen. Each operation changes the session in place and
// answers whether the transition was accepted; a refused one changes nothing. A value owned by one coordinator,
// used on the main thread.
class QORAdDisplayStateMachine {
public:
    explicit QORAdDisplayStateMachine(QORAdDisplaySession session) : session_(std::move(session)) {}

    const QORAdDisplaySession& session() const { return session_; }

    // From idle or recycled.
    bool markBound();
    // From bound or visibleCandidate; an exposed session answers true and stays exposed.
    bool markVisibleCandidate();
    // Once, from bound or visibleCandidate: an exposure after a click is refused.
    bool markExposed();
    // Until closed, from bound onwards; needs no exposure and may repeat.
    bool markClicked(platform::Date at);
    // Once, from bound onwards.
    bool markClosed();
    // Replaces the session by a fresh one for the next model (new id, state recycled); never refused.
    bool markRecycled(QORAdDisplayModel newModel);

private:
    bool isBoundOnwards() const;

    QORAdDisplaySession session_;
};

}  // namespace qor
