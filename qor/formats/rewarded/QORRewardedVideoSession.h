// Internal: where one rewarded presentation stands, and its steps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORDisplayLifecycleController.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

enum class QORRewardedVideoState {
    idle,
    loaded,
    showing,
    playing,
    completed,
    skipped,
    closed,
    rewardEligible,
    rewarded,
    failed,
};

template <>
struct EnumNames<QORRewardedVideoState> {
    static constexpr std::array<EnumName<QORRewardedVideoState>, 10> table{{
        {QORRewardedVideoState::idle, "idle"},
        {QORRewardedVideoState::loaded, "loaded"},
        {QORRewardedVideoState::showing, "showing"},
        {QORRewardedVideoState::playing, "playing"},
        {QORRewardedVideoState::completed, "completed"},
        {QORRewardedVideoState::skipped, "skipped"},
        {QORRewardedVideoState::closed, "closed"},
        {QORRewardedVideoState::rewardEligible, "rewardEligible"},
        {QORRewardedVideoState::rewarded, "rewarded"},
        {QORRewardedVideoState::failed, "failed"},
    }};
};

// Where one rewarded presentation stands. The flags only ever turn on; a new bind makes a new session.
struct QORRewardedVideoSession {
    std::string sessionId;
    std::string bidId;
    QORRewardedVideoState state = QORRewardedVideoState::idle;
    bool hasStarted = false;
    bool hasCompleted = false;
    bool hasSkipped = false;
    bool hasClosed = false;
    bool rewardEligible = false;
    bool rewardGranted = false;
    std::optional<QORError> lastError;

    bool operator==(const QORRewardedVideoSession&) const = default;
};

// The steps of a presentation; each answers whether it was accepted and changes nothing when refused. No lock:
// its owner marks it on the main thread.
class QORRewardedVideoStateMachine {
public:
    explicit QORRewardedVideoStateMachine(QORRewardedVideoSession session) : session_(std::move(session)) {}

    const QORRewardedVideoSession& session() const { return session_; }

    bool markLoaded();
    bool markShowing();
    // Accepted again while playing.
    bool markPlaying();
    // Leaves the state alone once the reward was granted.
    bool markCompleted();
    // These two record the report coordinator's reward decision; they decide nothing of it.
    bool markRewardEligible();
    bool markRewarded();
    // Accepted in any state but a closed session, replacing the last error.
    bool markFailed(QORError error);
    bool markSkipped();
    bool markClosed();

private:
    QORRewardedVideoSession session_;
};

// Times the skip offset from the first start of playback; a resume does not move the start. Any thread.
class QORRewardedVideoPlaybackController {
public:
    // A negative offset counts as 0.
    explicit QORRewardedVideoPlaybackController(std::int64_t skipAfterSeconds);

    std::int64_t skipAfterSeconds() const { return skipAfterSeconds_; }
    void onPlayStarted();
    // Whole seconds since the first start, truncated; 0 before it (and for a clock set back).
    std::int64_t elapsedSeconds() const;
    bool canSkip() const { return elapsedSeconds() >= skipAfterSeconds_; }
    // Never negative.
    std::int64_t remainSkipSeconds() const;
    void reset();

private:
    mutable std::mutex lock_;
    std::optional<platform::Date> startedAt_;
    const std::int64_t skipAfterSeconds_;
};

// The bid ids on screen in this process: a second presentation of one is refused until the first ends. The show
// path's one duplicate-show guard.
class QORRewardedVideoPresentationController {
public:
    static QORRewardedVideoPresentationController& shared();

    // True when the bid id was not presenting yet (it is now).
    bool beginPresenting(const std::string& bidId);
    void endPresenting(const std::string& bidId);

private:
    std::mutex lock_;
    std::set<std::string> presentingBidIds_;
};

// Lets one reward decision through per rewarded session id: the one guard of the report coordinator's reward.
class QORRewardedVideoRewardController {
public:
    bool grantRewardIfNeeded(const std::string& sessionId);
    void reset(const std::string& sessionId);

private:
    std::mutex lock_;
    std::set<std::string> rewardedSessionIds_;
};

// One pending main-queue timeout at a time; a new start cancels the pending one. Releasing it cancels too.
class QORRewardedVideoTimeoutController {
public:
    QORRewardedVideoTimeoutController() = default;
    ~QORRewardedVideoTimeoutController();
    QORRewardedVideoTimeoutController(const QORRewardedVideoTimeoutController&) = delete;
    QORRewardedVideoTimeoutController& operator=(const QORRewardedVideoTimeoutController&) = delete;

    // Fires on the main queue after the timeout, or 0.1 s when it is not above 0.1 s (NaN included).
    void start(double timeout, std::function<void()> onTimeout);
    void cancel();

private:
    std::mutex lock_;
    std::shared_ptr<platform::WorkItem> workItem_;
};

using QORRewardedVideoLifecycleController = QORDisplayLifecycleController;

}  // namespace qor
