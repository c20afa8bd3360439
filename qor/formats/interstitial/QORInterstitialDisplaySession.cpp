/*
 * Records the one-time facts of an interstitial's display, tracks which bids are on screen and
 * runs a cancellable show timeout. The marks change their flags under one lock, while the finish
 * reason sits in an atomic int that is read back without it. A show claims its bid with
 * beginPresenting and frees it with endPresenting. The timeout keeps its pending work item so that
 * a later start or cancel can stop it.
 */
#include "qor/formats/interstitial/QORInterstitialDisplaySession.h"

namespace qor {

bool QORInterstitialDisplaySession::markShown() {
    std::lock_guard guard(lock_);
    return setOnce(shown_);
}

bool QORInterstitialDisplaySession::markExposed() {
    std::lock_guard guard(lock_);
    return setOnce(exposed_);
}

bool QORInterstitialDisplaySession::markClicked() {
    std::lock_guard guard(lock_);
    // The finish check and the flag share one lock with markFinished, so a finish cannot slip in
    // between them.
    return setOnce(clicked_, finishReason_.load() == kUnfinished);
}

bool QORInterstitialDisplaySession::markCloseReported() {
    std::lock_guard guard(lock_);
    return setOnce(closeReported_);
}

bool QORInterstitialDisplaySession::markFinished(QORInterstitialFinishReason reason) {
    std::lock_guard guard(lock_);
    if (finishReason_.load() != kUnfinished) return false;
    finishReason_.store(static_cast<int>(reason));
    return true;
}

std::optional<QORInterstitialFinishReason> QORInterstitialDisplaySession::finishReason() const {
    const int stored = finishReason_.load();
    if (stored == kUnfinished) return std::nullopt;
    return static_cast<QORInterstitialFinishReason>(stored);
}

QORInterstitialPresentationController& QORInterstitialPresentationController::shared() {
    // Allocated and left undeleted, so it stays usable while other statics are destroyed at exit.
    static auto* const instance = new QORInterstitialPresentationController();
    return *instance;
}

bool QORInterstitialPresentationController::beginPresenting(const std::string& bidId) {
    std::lock_guard guard(lock_);
    // No count is kept: one endPresenting frees the bid, however often beginPresenting was
    // refused.
    return presentingBidIds_.insert(bidId).second;
}

void QORInterstitialPresentationController::endPresenting(const std::string& bidId) {
    std::lock_guard guard(lock_);
    presentingBidIds_.erase(bidId);
}

bool QORInterstitialPresentationController::isPresenting(const std::string& bidId) const {
    std::lock_guard guard(lock_);
    return presentingBidIds_.contains(bidId);
}

void QORInterstitialTimeoutController::start(double timeoutSeconds, std::function<void()> onTimeout) {
    cancel();
    // 0, -3 and NaN fail the comparison and become 0.1; 5 stays 5.
    const double delay = timeoutSeconds > 0.1 ? timeoutSeconds : 0.1;
    auto item = platform::WorkItem::make(std::move(onTimeout));
    {
        std::lock_guard guard(lock_);
        workItem_ = item;
    }
    platform::DispatchQueue::main()->asyncAfter(delay, item);
}

void QORInterstitialTimeoutController::cancel() {
    // Declared outside the locked block, so a last reference and its callback's captures are
    // destroyed after the unlock; a capture that called back into this object under the lock would
    // deadlock.
    std::shared_ptr<platform::WorkItem> taken;
    {
        std::lock_guard guard(lock_);
        taken = std::move(workItem_);
        workItem_.reset();
    }
    if (taken) taken->cancel();
}

bool QORInterstitialTimeoutController::isScheduled() const {
    std::lock_guard guard(lock_);
    return workItem_ && !workItem_->isCancelled();
}

}  // namespace qor
