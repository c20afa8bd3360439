/*
 * Plays a break's pod ads one at a time against the content player. A playback report goes to the
 * scheduler, a due break runs through present() to playCurrentPodAd(), and the ad view's events
 * come back through the bridge to the handlers, which drop those whose bid is not the current one.
 * A pod ad ends in two steps: finishCurrentPodAd() records and tells the outcome at once, and
 * advanceAfterPodAd() runs from the main queue to take the view down and go on.
 * isFinishingCurrentAd_ stays set between the two, so a second end event is dropped.
 */
#include "qor/formats/instream/QORContentVideoAdController.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/View.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoAdViewDelegate.h"
#include "qor/video/QORVideoReportCoordinator.h"
#include "qor/views/QORVideoAdView.h"

namespace qor {

// The delegate of every pod ad's view: hands the events to the controller while it lives.
class QORContentVideoAdController::ViewDelegateBridge final : public QORVideoAdViewDelegate {
public:
    // Weak, because the controller owns the bridge: a strong pointer back would keep both alive
    // forever.
    explicit ViewDelegateBridge(std::weak_ptr<QORContentVideoAdController> owner) : owner_(std::move(owner)) {}
    void clearOwner() { owner_.reset(); }

    void videoAdViewDidCache(const QORVideoAdData&) override {}
    void videoAdViewDidRender(const QORVideoAdData& ad) override {
        if (auto owner = lock()) owner->handleVideoRender(ad);
    }
    void videoAdViewDidClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) override {
        if (auto owner = lock()) owner->handleVideoClick(ad, point);
    }
    // A close counts as a skip. When it follows a skip or a completion of the same pod ad,
    // finishCurrentPodAd() has already set its flag and drops it.
    void videoAdViewDidClose(const QORVideoAdData& ad) override {
        if (auto owner = lock()) owner->finishCurrentPodAd(ad, QORContentVideoAdOutcome::skipped, std::nullopt);
    }
    void videoAdViewDidStart(const QORVideoAdData& ad) override {
        if (auto owner = lock()) owner->handleVideoStart(ad);
    }
    void videoAdViewDidComplete(const QORVideoAdData& ad) override {
        if (auto owner = lock()) owner->finishCurrentPodAd(ad, QORContentVideoAdOutcome::completed, std::nullopt);
    }
    void videoAdViewDidSkip(const QORVideoAdData& ad) override {
        if (auto owner = lock()) owner->finishCurrentPodAd(ad, QORContentVideoAdOutcome::skipped, std::nullopt);
    }
    void videoAdViewDidFailPlayback(const QORVideoAdData& ad, const QORError& error) override {
        if (auto owner = lock()) owner->finishCurrentPodAd(ad, QORContentVideoAdOutcome::failed, error);
    }
    void videoAdViewDidFailAction(const QORVideoAdData& ad, const QORError& error) override {
        if (auto owner = lock()) owner->handleActionFailure(ad, error);
    }

private:
    // The strong pointer returned here keeps the controller alive until the handler returns, even
    // if the host drops its last reference inside a delegate call.
    std::shared_ptr<QORContentVideoAdController> lock() const {
        assert(platform::MainLoop::isMainThread());
        return owner_.lock();
    }
    std::weak_ptr<QORContentVideoAdController> owner_;
};

std::expected<std::shared_ptr<QORContentVideoAdController>, QORContentVideoScheduleValidationError>
QORContentVideoAdController::make(std::vector<QORContentVideoAdBreak> adBreaks,
                                  const std::shared_ptr<platform::ui::View>& adContainerView,
                                  const std::shared_ptr<QORContentVideoPlaybackControlling>& contentPlaybackController,
                                  const std::shared_ptr<QORContentVideoAdControllerDelegate>& delegate,
                                  const QORExposureConfig& exposureConfig, std::shared_ptr<QORSdk> sdk) {
    auto scheduler = QORContentVideoAdScheduler::make(std::move(adBreaks));
    if (!scheduler) return std::unexpected(scheduler.error());
    // The constructor is private, so std::make_shared cannot reach it. The result must be owned by
    // a shared_ptr, since the bridge and the queued advance both rely on weak_from_this().
    return std::shared_ptr<QORContentVideoAdController>(new QORContentVideoAdController(
        std::move(*scheduler), adContainerView, contentPlaybackController, delegate, exposureConfig, std::move(sdk)));
}

QORContentVideoAdController::QORContentVideoAdController(
    QORContentVideoAdScheduler scheduler, const std::shared_ptr<platform::ui::View>& container,
    const std::shared_ptr<QORContentVideoPlaybackControlling>& contentPlaybackController,
    const std::shared_ptr<QORContentVideoAdControllerDelegate>& delegate, const QORExposureConfig& exposureConfig,
    std::shared_ptr<QORSdk> sdk)
    : delegate_(delegate),
      contentPlaybackController_(contentPlaybackController),
      adContainerView_(container),
      sdk_(std::move(sdk)),
      exposureConfig_(exposureConfig),
      scheduler_(std::move(scheduler)) {}

QORContentVideoAdController::~QORContentVideoAdController() {
    if (!currentAdView_) return;
    // A destructor runs on whichever thread drops the last reference, so the view work is posted.
    // The job holds the view weakly and must not touch this object, which is gone by then; a view
    // nobody else kept needs no taking down.
    runOnMainAsync([weak = std::weak_ptr<QORVideoAdView>(currentAdView_)] {
        if (const auto view = weak.lock()) {
            view->prepareForReuse();
            view->removeFromSuperview();
        }
    });
}

// The pointer leads into currentAdBreak_ and dies when the break is reset or replaced. Copy the
// pod ad before calling anything that may release the controller.
const QORContentVideoPodAd* QORContentVideoAdController::currentPodAd() const {
    if (!currentAdBreak_ || currentPodIndex_ >= currentAdBreak_->podAds().size()) return nullptr;
    return &currentAdBreak_->podAds()[currentPodIndex_];
}

std::vector<QORVASTCompanionAd> QORContentVideoAdController::currentCompanionAds() const {
    const auto* pod = currentPodAd();
    return pod ? pod->companions : std::vector<QORVASTCompanionAd>{};
}

void QORContentVideoAdController::updateContentPlayback(QORContentPlaybackState state, double currentTime) {
    // Reports made during a break never reach the scheduler, so contentState() keeps the value
    // that made the break due until the break is over.
    if (isReleased_ || currentAdBreak_) return;
    if (auto due = scheduler_.updateContentPlayback(state, currentTime)) present(*due);
}

// One error shape for a weakly held host object that has gone. The operation tells the cases
// apart: contentVideoPresent, contentVideoPause or contentVideoPodAdvance.
QORError QORContentVideoAdController::lifecycleError(const std::string& operation,
                                                     const std::string& debugDescription) {
    return QORError(QORErrorCode::lifecycleReleased,
                    QORErrorContext{.module = QORErrorModule::sdk, .operation = operation}, "生命周期已释放",
                    debugDescription, QORErrorDomain::lifecycle, QORErrorLevel::error, QORErrorStage::lifecycle);
}

QORError QORContentVideoAdController::podBindRefusedError() {
    return QORError(QORErrorCode::invalidResponseFormat,
                    QORErrorContext{.module = QORErrorModule::sdk, .operation = "contentVideoPodBind"}, std::nullopt,
                    "content video pod ad not shown: it requires measurement that cannot run");
}

// Used before currentAdBreak_ is set and before the content is paused, so there is nothing to undo
// or resume, and the next playback report is taken as usual.
void QORContentVideoAdController::failPresentation(const QORContentVideoAdBreak& adBreak, const std::string& operation,
                                                   const std::string& debugDescription) {
    const auto* active = scheduler_.activeAdBreak();
    if (active && active->id() == adBreak.id()) scheduler_.markAdFailed(adBreak.id());
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidFinishBreak", adBreak.id())) {
        delegate->contentVideoAdControllerDidFinishBreak(*this, adBreak, QORContentVideoAdOutcome::failed,
                                                         lifecycleError(operation, debugDescription));
    }
}

void QORContentVideoAdController::present(const QORContentVideoAdBreak& adBreak) {
    // This strong reference is held until present() returns, so the reference passed to
    // playCurrentPodAd() stays valid even if the delegate drops the container.
    const auto container = adContainerView_.lock();
    if (!container) {
        failPresentation(adBreak, "contentVideoPresent", "content video ad container released");
        return;
    }
    const bool contentPlaying = scheduler_.contentState() == QORContentPlaybackState::playing;
    const auto player = contentPlaybackController_.lock();
    // A player is needed only if there is playing content to pause. A post-roll that falls due on
    // completed content is shown without one.
    if (contentPlaying && !player) {
        failPresentation(adBreak, "contentVideoPause", "content playback controller released");
        return;
    }
    // Set before the pause: a player that reports its new state from inside pauseContentForAd() is
    // then ignored, and the scheduler does not take the pause for the content's own.
    currentAdBreak_ = adBreak;
    currentPodIndex_ = 0;
    podOutcomes_.clear();
    firstPodError_.reset();
    shouldResumeContentAfterCurrentAd_ = contentPlaying;
    if (contentPlaying) player->pauseContentForAd();
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerWillPresent", adBreak.id())) {
        delegate->contentVideoAdControllerWillPresent(*this, adBreak);
    }
    // The delegate may have released the controller or dropped the container.
    if (isReleased_ || !currentAdBreak_) return;
    playCurrentPodAd(*container);
}

std::shared_ptr<QORContentVideoAdController::ViewDelegateBridge> QORContentVideoAdController::videoDelegateBridge() {
    // Made on first use because weak_from_this() is still empty in the constructor. One bridge
    // serves all the pod ads, so their events are told apart by bid, not by bridge.
    if (!videoDelegateBridge_) videoDelegateBridge_ = std::make_shared<ViewDelegateBridge>(weak_from_this());
    return videoDelegateBridge_;
}

std::shared_ptr<QORVideoAdViewDelegate> QORContentVideoAdController::videoAdViewDelegate() {
    return videoDelegateBridge();
}

void QORContentVideoAdController::playCurrentPodAd(platform::ui::View& container) {
    const auto* pod = currentPodAd();
    if (!pod) return;
    // Copies, because the delegate calls below may release the controller, which resets
    // currentAdBreak_ and would leave pod dangling.
    const QORContentVideoPodAd podAd = *pod;
    const QORContentVideoAdBreak adBreak = *currentAdBreak_;
    // While this is set, handleVideoRender() only notes a render. That keeps the order the
    // delegate hears: companions first, then the render.
    isShowingPodAd_ = true;
    deferredRender_ = false;
    currentAdView_ = sdk_->showVideoAd(podAd.videoData, container, videoDelegateBridge(), exposureConfig_);
    isShowingPodAd_ = false;
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidUpdateCompanions", adBreak.id())) {
        delegate->contentVideoAdControllerDidUpdateCompanions(*this, podAd.companions, podAd, adBreak);
    }
    // The handler looks the break up again, so a release during the companions call also silences
    // the render.
    if (std::exchange(deferredRender_, false)) handleVideoRender(podAd.videoData);
    // A view that refused its binding never starts and never finishes: the break would wait for it forever.
    if (!isReleased_ && !isFinishingCurrentAd_ && currentAdView_ && !currentAdView_->model()) {
        finishCurrentPodAd(podAd.videoData, QORContentVideoAdOutcome::failed, podBindRefusedError());
    }
}

// The gate in front of the handlers: empty after release, between breaks, or when the bid is not
// the current pod ad's. It returns a copy, so a handler can go on using the break after a delegate
// call has released the controller.
std::optional<QORContentVideoAdBreak> QORContentVideoAdController::currentAdBreak(const QORVideoAdData& ad) const {
    if (isReleased_) return std::nullopt;
    const auto* pod = currentPodAd();
    if (!pod || pod->videoData.bidId != ad.bidId) return std::nullopt;
    return currentAdBreak_;
}

void QORContentVideoAdController::handleVideoRender(const QORVideoAdData& ad) {
    const auto adBreak = currentAdBreak(ad);
    if (!adBreak) return;
    if (isShowingPodAd_) {
        deferredRender_ = true;
        return;
    }
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidRender", adBreak->id())) {
        delegate->contentVideoAdControllerDidRender(*this, *adBreak);
    }
}

void QORContentVideoAdController::handleVideoStart(const QORVideoAdData& ad) {
    const auto adBreak = currentAdBreak(ad);
    if (!adBreak) return;
    using Kind = QORContentVideoAdPlaybackState::Kind;
    // The first pod ad to start moves the break from ready to playing. The next one finds it
    // playing already and is told without a second mark, so a break of two pod ads gives two start
    // calls. In any other state the start is dropped.
    if (scheduler_.adState().is(Kind::ready, adBreak->id())) {
        if (!scheduler_.markAdStarted(adBreak->id())) return;
    } else if (!scheduler_.adState().is(Kind::playing, adBreak->id())) {
        return;
    }
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidStart", adBreak->id())) {
        delegate->contentVideoAdControllerDidStart(*this, *adBreak);
    }
}

void QORContentVideoAdController::handleVideoClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) {
    const auto adBreak = currentAdBreak(ad);
    if (!adBreak) return;
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidClick", adBreak->id())) {
        delegate->contentVideoAdControllerDidClick(*this, *adBreak, point);
    }
}

// Tells the delegate and nothing more: no outcome is recorded and the pod ad stays current.
void QORContentVideoAdController::handleActionFailure(const QORVideoAdData& ad, const QORError& error) {
    const auto adBreak = currentAdBreak(ad);
    if (!adBreak) return;
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidFailAction", adBreak->id())) {
        delegate->contentVideoAdControllerDidFailAction(*this, *adBreak, error);
    }
}

void QORContentVideoAdController::finishCurrentPodAd(const QORVideoAdData& ad, QORContentVideoAdOutcome outcome,
                                                     const std::optional<QORError>& error) {
    if (isFinishingCurrentAd_) return;
    const auto adBreak = currentAdBreak(ad);
    if (!adBreak) return;
    const QORContentVideoPodAd podAd = *currentPodAd();
    // Set before any call out, so an end event that arrives from inside those calls is dropped.
    // advanceAfterPodAd() clears it for the next pod ad.
    isFinishingCurrentAd_ = true;
    // The view stays in the container until the queued advance runs, so its coordinator is told
    // now that it is hidden. That is why the advance takes it down with reportHidden false.
    if (currentAdView_ && currentAdView_->reportCoordinator()) {
        currentAdView_->reportCoordinator()->onHostVisibilityChanged(false);
    }
    podOutcomes_.push_back(outcome);
    // Keeps the first real error: a pod ad that ended without one assigns an empty value and
    // leaves the place free for a later one.
    if (!firstPodError_) firstPodError_ = error;
    const bool lastPodAd = currentPodIndex_ + 1 >= adBreak->podAds().size();
    // Decided before the delegate runs: it may release the controller.
    std::optional<QORContentVideoAdOutcome> breakOutcome;
    std::optional<QORError> breakError;
    if (lastPodAd) {
        const auto had = [&](QORContentVideoAdOutcome o) {
            return std::ranges::find(podOutcomes_, o) != podOutcomes_.end();
        };
        // Failed outranks skipped, and skipped outranks completed: completed, failed, skipped
        // makes a failed break, while completed, skipped, completed makes a skipped one.
        breakOutcome = had(QORContentVideoAdOutcome::failed)    ? QORContentVideoAdOutcome::failed
                       : had(QORContentVideoAdOutcome::skipped) ? QORContentVideoAdOutcome::skipped
                                                                : QORContentVideoAdOutcome::completed;
        breakError = firstPodError_;
    }
    if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidFinishPodAd", adBreak->id())) {
        delegate->contentVideoAdControllerDidFinishPodAd(*this, podAd, *adBreak, outcome, error);
    }
    // If the pod ad call above released the controller, the break's end is neither marked nor
    // told. Otherwise the scheduler is marked first, so adState() already shows the end when the
    // delegate reads it.
    if (breakOutcome && !isReleased_) {
        finishBreakInScheduler(adBreak->id(), *breakOutcome);
        if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidFinishBreak", adBreak->id())) {
            delegate->contentVideoAdControllerDidFinishBreak(*this, *adBreak, *breakOutcome, breakError);
        }
    }
    // Queued because this may be running inside the view's own callback; resetting the view waits
    // until that has returned. The id lets the advance recognise that its break is no longer the
    // current one.
    platform::DispatchQueue::main()->async([weak = weak_from_this(), id = adBreak->id()] {
        if (const auto self = weak.lock()) self->advanceAfterPodAd(id);
    });
}

void QORContentVideoAdController::finishBreakInScheduler(const std::string& breakId, QORContentVideoAdOutcome outcome) {
    switch (outcome) {
        case QORContentVideoAdOutcome::completed: scheduler_.markAdCompleted(breakId); break;
        case QORContentVideoAdOutcome::skipped: scheduler_.markAdSkipped(breakId); break;
        case QORContentVideoAdOutcome::failed: scheduler_.markAdFailed(breakId); break;
    }
}

void QORContentVideoAdController::takeDownCurrentAdView(bool reportHidden) {
    if (!currentAdView_) return;
    // The member is emptied first, so nothing called from here on still finds this view as the
    // current one.
    const auto view = std::exchange(currentAdView_, nullptr);
    if (reportHidden && view->reportCoordinator()) view->reportCoordinator()->onHostVisibilityChanged(false);
    view->prepareForReuse();
    view->removeFromSuperview();
}

void QORContentVideoAdController::advanceAfterPodAd(const std::string& breakId) {
    assert(platform::MainLoop::isMainThread());
    if (isReleased_ || !currentAdBreak_ || currentAdBreak_->id() != breakId) return;
    takeDownCurrentAdView(false);
    if (currentPodIndex_ + 1 < currentAdBreak_->podAds().size()) {
        // The container is looked up anew for each following pod ad. The index moves and the
        // finishing flag clears only once it is found, and both before the show, so that the new
        // pod ad's events are accepted.
        if (const auto container = adContainerView_.lock()) {
            ++currentPodIndex_;
            isFinishingCurrentAd_ = false;
            playCurrentPodAd(*container);
            return;
        }
        podOutcomes_.push_back(QORContentVideoAdOutcome::failed);
        // An earlier pod ad's error keeps its place; the lost container becomes the break's error
        // only if none came before.
        if (!firstPodError_) {
            firstPodError_ = lifecycleError("contentVideoPodAdvance", "content video ad container released during pod");
        }
        // Pod ads were still to come, so finishCurrentPodAd() has not ended the break: it is
        // marked and told here.
        const auto* active = scheduler_.activeAdBreak();
        if (active && active->id() == breakId) {
            scheduler_.markAdFailed(breakId);
            // Copies again, since release() from inside the delegate call resets both members.
            const QORContentVideoAdBreak adBreak = *currentAdBreak_;
            const auto error = firstPodError_;
            if (auto delegate = delegate_.forEvent("contentVideoAdControllerDidFinishBreak", adBreak.id())) {
                delegate->contentVideoAdControllerDidFinishBreak(*this, adBreak, QORContentVideoAdOutcome::failed,
                                                                 error);
            }
            if (isReleased_) return;
        }
    }
    // The break is cleared before the content resumes, so a report the player makes from inside
    // resumeContentAfterAd() reaches the scheduler.
    currentAdBreak_.reset();
    currentPodIndex_ = 0;
    podOutcomes_.clear();
    firstPodError_.reset();
    isFinishingCurrentAd_ = false;
    const bool resume = std::exchange(shouldResumeContentAfterCurrentAd_, false);
    // The flag is set only when this controller paused playing content, and it is used up here, so
    // one break resumes at most once.
    if (resume && scheduler_.contentState() != QORContentPlaybackState::completed) {
        if (const auto player = contentPlaybackController_.lock()) player->resumeContentAfterAd();
    }
}

void QORContentVideoAdController::setHostPageVisible(bool visible) {
    if (isReleased_ || !currentAdView_ || !currentAdView_->reportCoordinator()) return;
    currentAdView_->reportCoordinator()->onHostVisibilityChanged(visible);
}

void QORContentVideoAdController::release() {
    if (isReleased_) return;
    // Set first, so events the view sends while it is taken down find no current break.
    isReleased_ = true;
    scheduler_.release();
    shouldResumeContentAfterCurrentAd_ = false;
    isFinishingCurrentAd_ = false;
    takeDownCurrentAdView(true);
    currentAdBreak_.reset();
    currentPodIndex_ = 0;
    podOutcomes_.clear();
    firstPodError_.reset();
    // Makes the bridge if there was none yet, so videoAdViewDelegate() called after release still
    // returns an object, one whose events go nowhere.
    videoDelegateBridge()->clearOwner();
}

}  // namespace qor
