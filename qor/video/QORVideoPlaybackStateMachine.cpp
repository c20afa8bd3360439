/*
 * Moves one playback session through its states, each mark checking the current state, the flags
 * or both before it writes. The usual path is prepared, ready, playing and then completed or
 * skipped, with pauses between and closing last. State holds only the latest step, while the flags
 * outlive it: after closing, hasCompleted still tells that the video had finished.
 */
#include "qor/video/QORVideoPlaybackStateMachine.h"

#include "qor/platform/text/Uuid.h"

namespace qor {

using PlaybackState = QORVideoPlaybackState;

QORVideoPlaybackStateMachine QORVideoPlaybackStateMachine::prepared(const std::string& bidId) {
    QORVideoPlaybackStateMachine machine(QORVideoPlaybackSession{.sessionId = platform::Uuid::random().uuidString(),
                                                                 .bidId = bidId,
                                                                 .state = QORVideoPlaybackState::idle,
                                                                 .hasStarted = false,
                                                                 .hasCompleted = false,
                                                                 .hasSkipped = false,
                                                                 .hasClosed = false,
                                                                 .lastError = std::nullopt});
    machine.markPrepared();
    return machine;
}

bool QORVideoPlaybackStateMachine::markPrepared() {
    if (session_.state != PlaybackState::idle) return false;
    session_.state = PlaybackState::prepared;
    return true;
}

// Paused is accepted as well as prepared, so a paused video may become ready again; a second call
// while ready is refused.
bool QORVideoPlaybackStateMachine::markReady() {
    if (session_.state != PlaybackState::prepared && session_.state != PlaybackState::paused) return false;
    session_.state = PlaybackState::ready;
    return true;
}

// Playing from ready for the first time gives accepted and shouldReportStart; after a pause,
// playing again gives accepted alone. A repeat while already playing is accepted without a change.
QORVideoPlaybackTransitionResult QORVideoPlaybackStateMachine::markPlaying() {
    const PlaybackState s = session_.state;
    if (session_.hasClosed || (s != PlaybackState::ready && s != PlaybackState::paused && s != PlaybackState::playing))
        return {};
    if (s == PlaybackState::playing) return {.accepted = true, .shouldReportStart = false};
    session_.state = PlaybackState::playing;
    // Must be read before hasStarted is set on the next line, or no start would be reported.
    const bool first = !session_.hasStarted;
    session_.hasStarted = true;
    return {.accepted = true, .shouldReportStart = first};
}

bool QORVideoPlaybackStateMachine::markPaused() {
    if (session_.hasClosed || session_.state != PlaybackState::playing) return false;
    session_.state = PlaybackState::paused;
    return true;
}

// Completion and skipping exclude each other: whichever is accepted first blocks the other, and
// later failures too. A video that is merely ready cannot complete.
bool QORVideoPlaybackStateMachine::markCompleted() {
    if (session_.hasClosed || session_.hasCompleted || session_.hasSkipped) return false;
    if (session_.state != PlaybackState::playing && session_.state != PlaybackState::paused) return false;
    session_.hasCompleted = true;
    session_.state = PlaybackState::completed;
    return true;
}

// No state is required, so even an idle session can fail, and a second failure replaces lastError.
// From failed, playing, skipping and completing are refused, but closing is not.
bool QORVideoPlaybackStateMachine::markFailed(QORError error) {
    if (session_.hasClosed || session_.hasCompleted || session_.hasSkipped) return false;
    session_.lastError = std::move(error);
    session_.state = PlaybackState::failed;
    return true;
}

// Skipping is allowed before playback starts, from prepared or ready, so hasSkipped does not imply
// hasStarted.
bool QORVideoPlaybackStateMachine::markSkipped() {
    if (session_.hasClosed || session_.hasSkipped || session_.hasCompleted) return false;
    const PlaybackState s = session_.state;
    if (s != PlaybackState::prepared && s != PlaybackState::ready && s != PlaybackState::playing &&
        s != PlaybackState::paused)
        return false;
    session_.hasSkipped = true;
    session_.state = PlaybackState::skipped;
    return true;
}

// Completed, skipped and failed sessions can still close; an idle one cannot, and a second close
// returns false.
bool QORVideoPlaybackStateMachine::markClosed() {
    if (session_.hasClosed || session_.state == PlaybackState::idle || session_.state == PlaybackState::closed)
        return false;
    session_.hasClosed = true;
    session_.state = PlaybackState::closed;
    return true;
}

}  // namespace qor
