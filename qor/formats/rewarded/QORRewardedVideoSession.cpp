/*
 * Keeps the state of one rewarded presentation and the small guards around it. The state machine
 * checks each step against the flags and the current state; a full watch runs loaded, showing,
 * playing, completed, rewardEligible, rewarded, closed. Beside it, one class times the skip
 * offset, two keep sets of ids to refuse duplicates, and one holds a single cancellable timeout.
 * The state machine takes no lock, while the others guard their changing data with a mutex.
 */
#include "qor/formats/rewarded/QORRewardedVideoSession.h"

#include <cmath>
#include <utility>

#include "qor/platform/runtime/Clock.h"

namespace qor {

using RState = QORRewardedVideoState;

bool QORRewardedVideoStateMachine::markLoaded() {
    if (session_.state != RState::idle) return false;
    session_.state = RState::loaded;
    return true;
}

bool QORRewardedVideoStateMachine::markShowing() {
    if (session_.state != RState::loaded) return false;
    session_.state = RState::showing;
    return true;
}

// hasStarted, set here, is what markRewardEligible later requires.
bool QORRewardedVideoStateMachine::markPlaying() {
    if (session_.hasClosed) return false;
    if (session_.state != RState::showing && session_.state != RState::playing) return false;
    session_.state = RState::playing;
    session_.hasStarted = true;
    return true;
}

// Also accepted when the reward came before the end of the video. If it was only eligible by then,
// the state becomes completed, but the rewardEligible flag stays set and markRewarded still works.
bool QORRewardedVideoStateMachine::markCompleted() {
    if (session_.hasClosed || session_.hasCompleted || session_.hasSkipped) return false;
    const RState s = session_.state;
    if (s != RState::playing && s != RState::rewardEligible && s != RState::rewarded) return false;
    session_.hasCompleted = true;
    if (!session_.rewardGranted) session_.state = RState::completed;
    return true;
}

bool QORRewardedVideoStateMachine::markRewardEligible() {
    if (!session_.hasStarted || session_.hasClosed || session_.hasSkipped || session_.rewardEligible) return false;
    session_.rewardEligible = true;
    session_.state = RState::rewardEligible;
    return true;
}

bool QORRewardedVideoStateMachine::markRewarded() {
    if (!session_.rewardEligible || session_.rewardGranted) return false;
    session_.rewardGranted = true;
    session_.state = RState::rewarded;
    return true;
}

bool QORRewardedVideoStateMachine::markFailed(QORError error) {
    if (session_.hasClosed) return false;
    session_.lastError = std::move(error);
    session_.state = RState::failed;
    return true;
}

// Skipping is possible from showing, before playback has started, but not after completion.
bool QORRewardedVideoStateMachine::markSkipped() {
    if (session_.hasClosed || session_.hasSkipped || session_.hasCompleted) return false;
    if (session_.state != RState::showing && session_.state != RState::playing) return false;
    session_.hasSkipped = true;
    session_.state = RState::skipped;
    return true;
}

bool QORRewardedVideoStateMachine::markClosed() {
    if (session_.hasClosed) return false;
    switch (session_.state) {
        case RState::showing:
        case RState::playing:
        case RState::completed:
        case RState::skipped:
        case RState::rewardEligible:
        case RState::rewarded: break;
        // Refuses idle, loaded and failed: nothing was shown yet, or the failure already ended it.
        default: return false;
    }
    session_.hasClosed = true;
    session_.state = RState::closed;
    return true;
}

// ---- playback ------------------------------------------------------------------------------------------------

QORRewardedVideoPlaybackController::QORRewardedVideoPlaybackController(std::int64_t skipAfterSeconds)
    : skipAfterSeconds_(skipAfterSeconds < 0 ? 0 : skipAfterSeconds) {}

void QORRewardedVideoPlaybackController::onPlayStarted() {
    std::lock_guard guard(lock_);
    // Keeps the first start, so time spent paused counts towards the skip offset.
    if (!startedAt_) startedAt_ = platform::Clock::current()->now();
}

std::int64_t QORRewardedVideoPlaybackController::elapsedSeconds() const {
    std::lock_guard guard(lock_);
    if (!startedAt_) return 0;
    const double seconds = std::trunc(platform::Clock::current()->now().timeIntervalSince(*startedAt_));
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(seconds > 0)) return 0;
    // A start far in the past (a clock jump) saturates rather than overflowing.
    if (seconds >= 9.0e18) return INT64_MAX;
    return static_cast<std::int64_t>(seconds);
}

std::int64_t QORRewardedVideoPlaybackController::remainSkipSeconds() const {
    // elapsedSeconds takes the lock itself, so it must not be held here. Neither value is
    // negative, so the subtraction cannot overflow. With an offset of 5 and 3.7 s elapsed, 3 is
    // subtracted and 2 remain.
    const std::int64_t remain = skipAfterSeconds_ - elapsedSeconds();
    return remain > 0 ? remain : 0;
}

void QORRewardedVideoPlaybackController::reset() {
    std::lock_guard guard(lock_);
    startedAt_.reset();
}

// ---- guard sets ----------------------------------------------------------------------------------------------

QORRewardedVideoPresentationController& QORRewardedVideoPresentationController::shared() {
    static QORRewardedVideoPresentationController instance;
    return instance;
}

bool QORRewardedVideoPresentationController::beginPresenting(const std::string& bidId) {
    std::lock_guard guard(lock_);
    // insert reports true just for a new id, so check and entry are one step under the lock.
    return presentingBidIds_.insert(bidId).second;
}

void QORRewardedVideoPresentationController::endPresenting(const std::string& bidId) {
    std::lock_guard guard(lock_);
    presentingBidIds_.erase(bidId);
}

bool QORRewardedVideoRewardController::grantRewardIfNeeded(const std::string& sessionId) {
    std::lock_guard guard(lock_);
    // The id stays in the set until reset, so a later call for the same session is refused
    // whatever became of the first.
    return rewardedSessionIds_.insert(sessionId).second;
}

void QORRewardedVideoRewardController::reset(const std::string& sessionId) {
    std::lock_guard guard(lock_);
    rewardedSessionIds_.erase(sessionId);
}

// ---- timeout -------------------------------------------------------------------------------------------------

QORRewardedVideoTimeoutController::~QORRewardedVideoTimeoutController() { cancel(); }

void QORRewardedVideoTimeoutController::start(double timeout, std::function<void()> onTimeout) {
    cancel();
    const double delay = timeout > 0.1 ? timeout : 0.1;
    auto item = platform::WorkItem::make(std::move(onTimeout));
    {
        // Stored before it is scheduled, so a cancel from then on finds it.
        std::lock_guard guard(lock_);
        workItem_ = item;
    }
    platform::DispatchQueue::main()->asyncAfter(delay, item);
}

void QORRewardedVideoTimeoutController::cancel() {
    std::shared_ptr<platform::WorkItem> taken;
    {
        std::lock_guard guard(lock_);
        // Taken out under the lock but cancelled after it is released, so no work item code runs
        // while the mutex is held.
        taken = std::move(workItem_);
        workItem_.reset();
    }
    if (taken) taken->cancel();
}

}  // namespace qor
