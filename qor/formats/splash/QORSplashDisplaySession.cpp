/*
 * Two independent pieces keep a splash display's end unambiguous. The session's marks run under
 * lock_, so a click or skip is judged against the same finish reason that another thread may be
 * setting. The timeout controller keeps its state in a shared block that the queued work reaches
 * through a weak pointer. start() and cancel() raise a generation there, and work whose generation
 * is out of date returns without calling back.
 */
#include "qor/formats/splash/QORSplashDisplaySession.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/runtime/DispatchQueue.h"

namespace qor {

bool QORSplashDisplaySession::markExposed() {
    std::lock_guard guard(lock_);
    return setOnce(exposed_);
}

bool QORSplashDisplaySession::markClicked() {
    std::lock_guard guard(lock_);
    return setOnce(clicked_, !finishedReason_);
}

bool QORSplashDisplaySession::markSkipped() {
    std::lock_guard guard(lock_);
    // The skip flag and the reason change under one lock, so no other mark sees one without the
    // other.
    if (!setOnce(skipped_, !finishedReason_)) return false;
    finishedReason_ = QORSplashFinishReason::skipped;
    return true;
}

bool QORSplashDisplaySession::markFinishedIfNeeded(QORSplashFinishReason reason) {
    std::lock_guard guard(lock_);
    if (finishedReason_) return false;
    finishedReason_ = reason;
    return true;
}

bool QORSplashDisplaySession::isFinished() const {
    std::lock_guard guard(lock_);
    return finishedReason_.has_value();
}

std::optional<QORSplashFinishReason> QORSplashDisplaySession::finishedReason() const {
    std::lock_guard guard(lock_);
    return finishedReason_;
}

struct QORSplashTimeoutController::State {
    std::mutex lock;
    std::shared_ptr<platform::WorkItem> workItem;
    bool finished = false;
    // Which start the pending work item belongs to.
    std::uint64_t generation = 0;
};

QORSplashTimeoutController::QORSplashTimeoutController() : state_(std::make_shared<State>()) {}

QORSplashTimeoutController::~QORSplashTimeoutController() { cancel(); }

void QORSplashTimeoutController::start(double timeoutSeconds, std::function<void()> onTimeout) {
    // std::max would hand NaN back, since NaN < 0.1 is false, hence the separate test; -2 and 0
    // become 0.1.
    const double delay = std::isnan(timeoutSeconds) ? 0.1 : std::max(timeoutSeconds, 0.1);
    std::shared_ptr<platform::WorkItem> item;
    std::shared_ptr<platform::WorkItem> replaced;
    {
        std::lock_guard guard(state_->lock);
        replaced = std::move(state_->workItem);
        state_->finished = false;
        const std::uint64_t generation = ++state_->generation;
        // The state owns the work item, so a strong capture would make a cycle that keeps both
        // alive.
        item = platform::WorkItem::make(
            [weak = std::weak_ptr<State>(state_), generation, onTimeout = std::move(onTimeout)] {
                const auto state = weak.lock();
                if (!state) return;
                {
                    std::lock_guard inner(state->lock);
                    // A replaced start may already have been running up to here: it stays silent.
                    if (state->finished || state->generation != generation) return;
                    state->finished = true;
                    state->workItem.reset();
                }
                // Runs outside the lock, so the callback may itself call start() or cancel().
                if (onTimeout) onTimeout();
            });
        state_->workItem = item;
    }
    if (replaced) replaced->cancel();
    platform::DispatchQueue::global()->asyncAfter(delay, item);
}

void QORSplashTimeoutController::cancel() {
    std::shared_ptr<platform::WorkItem> item;
    {
        std::lock_guard guard(state_->lock);
        state_->finished = true;
        // Covers work that is already running but has not reached its own check yet.
        ++state_->generation;
        item = std::move(state_->workItem);
    }
    if (item) item->cancel();
}

bool QORSplashTimeoutController::isFinished() const {
    std::lock_guard guard(state_->lock);
    return state_->finished;
}

}  // namespace qor
