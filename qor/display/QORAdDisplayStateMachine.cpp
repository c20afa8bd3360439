/*
 * Guards one display by checking the session's state and one-time flags before writing to it. An
 * event that comes out of order returns false before anything is changed, and an accepted one
 * writes the new state together with its flag or time. Recycling replaces the whole session
 * instead, so the old flags and click time vanish in one step.
 */
#include "qor/display/QORAdDisplayStateMachine.h"

#include <utility>

namespace qor {

bool QORAdDisplayStateMachine::isBoundOnwards() const {
    using S = QORAdDisplayState;
    const S state = session_.state;
    return state == S::bound || state == S::visibleCandidate || state == S::exposed || state == S::clicked;
}

bool QORAdDisplayStateMachine::markBound() {
    if (session_.state != QORAdDisplayState::idle && session_.state != QORAdDisplayState::recycled) return false;
    session_.state = QORAdDisplayState::bound;
    return true;
}

bool QORAdDisplayStateMachine::markVisibleCandidate() {
    switch (session_.state) {
        case QORAdDisplayState::bound:
        case QORAdDisplayState::visibleCandidate: session_.state = QORAdDisplayState::visibleCandidate; return true;
        // Accepted without a write, because going back to visibleCandidate would lose the fact
        // that the state has reached exposed.
        case QORAdDisplayState::exposed: return true;
        default: return false;
    }
}

bool QORAdDisplayStateMachine::markExposed() {
    if (session_.hasExposed) return false;
    if (session_.state != QORAdDisplayState::bound && session_.state != QORAdDisplayState::visibleCandidate) {
        return false;
    }
    session_.hasExposed = true;
    session_.state = QORAdDisplayState::exposed;
    return true;
}

bool QORAdDisplayStateMachine::markClicked(platform::Date at) {
    if (session_.hasClosed || !isBoundOnwards()) return false;
    session_.lastClickAt = at;
    session_.state = QORAdDisplayState::clicked;
    return true;
}

bool QORAdDisplayStateMachine::markClosed() {
    if (session_.hasClosed || !isBoundOnwards()) return false;
    session_.hasClosed = true;
    session_.state = QORAdDisplayState::closed;
    return true;
}

bool QORAdDisplayStateMachine::markRecycled(QORAdDisplayModel newModel) {
    session_ = QORAdDisplaySession::make(std::move(newModel));
    // make() returns an idle session, so the state is set afterwards; markBound accepts either of
    // the two.
    session_.state = QORAdDisplayState::recycled;
    return true;
}

}  // namespace qor
