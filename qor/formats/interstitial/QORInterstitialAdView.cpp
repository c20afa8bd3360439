/*
 * Runs one interstitial from binding to its single end. Binding makes a fresh report coordinator,
 * holds the exposure tracker stopped and wires the card's callbacks before the card gets the
 * model. Entering a window starts the show: exposure follows once the media are ready too, and the
 * show timeout begins to count. The close button, the timeout, a media failure and removal by the
 * host meet in one finish step, guarded by a flag, so the owner hears at most one reason per
 * binding. Preparing for reuse undoes the binding and lowers the flags for the next ad.
 */
#include "qor/formats/interstitial/QORInterstitialAdView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/interstitial/QORInterstitialContentView.h"
#include "qor/formats/interstitial/QORInterstitialDisplaySession.h"
#include "qor/formats/interstitial/QORInterstitialReportCoordinator.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdPresentationViewBody.h"

namespace qor {

using namespace platform::ui;

namespace {

// Media are ready at once only when there is nothing to load.
bool interstitialNothingToLoad(const QORInterstitialDisplayModel& model) {
    // With a video, readiness comes from the card later: when playback starts or, without
    // autoplay, when the poster's load has ended.
    if (model.videoData) return false;
    if (!platform::text::trimmed(model.interstitialData.imageURL).empty()) return false;
    if (model.rawBid->images) {
        for (const std::string& image : *model.rawBid->images) {
            // The word "null" in any letter case counts as a blank entry, so a list of " " and
            // "NULL" still leaves nothing to load.
            const std::string trimmed = platform::text::trimmed(image);
            if (!trimmed.empty() && platform::text::lowercased(trimmed) != "null") return false;
        }
    }
    return true;
}

}  // namespace

double QORInterstitialAdView::cardHeight(double preferredHeight, double available) {
    // An unknown height, zero or less, gives a bound of 0, which the next step raises to the 400
    // pt minimum.
    const double screenBound = available > 0 ? 0.78 * available : 0;
    // With 800 pt available the bound is 624, cut to 560: a wish of 700 gives 560, a wish of 450
    // stays 450. With 480 pt available the bound of 374.4 is raised to 400, and then any wish
    // gives 400.
    const double maximum = std::min(std::max(screenBound, kMinimumContentHeight), kMaximumContentHeight);
    // Asked as "greater than", so a NaN wish fails the test and falls back to the minimum.
    const double wanted = preferredHeight > kMinimumContentHeight ? preferredHeight : kMinimumContentHeight;
    return std::min(maximum, wanted);
}

// The explicit instantiation emits the base template's members for this view type here, where its
// body header and the complete coordinator type are both included.
template class QORAdPresentationView<QORInterstitialAdView, QORInterstitialReportCoordinator,
                                     QORInterstitialEventBridge>;

QORInterstitialAdView::QORInterstitialAdView(const Rect& frame)
    : QORAdPresentationView(frame),
      contentView_(std::make_shared<QORInterstitialContentView>()),
      closeButton_(std::make_shared<QORInterstitialCloseButton>()) {
    buildLayout();
}

QORInterstitialAdView::~QORInterstitialAdView() {
    // Released by its host before it finished: the display still ends, once, and the owner hears it.
    if (model_ && !didFinish_) finishDismissedByHost();
    // Needed after a normal finish too: the coordinator is still to be recycled and the card's
    // loads cancelled.
    prepareForReuse();
}

void QORInterstitialAdView::buildLayout() {
    setBackgroundColor(Color::clear());
    contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(contentView_);
    addSubview(closeButton_);

    auto& card = *contentView_;
    auto& safe = safeAreaLayoutGuide();
    // 90% of the width, but at most 343 pt and 16 pt inside each edge: those win.
    auto preferredWidth = card.widthAnchor().equalToMultiple(widthAnchor(), 0.9);
    // Not a required constraint, so the limits can break it: a 375 pt wide view gives a 337.5 pt
    // card, while a 430 pt one would ask for 387 pt and gets 343.
    preferredWidth->setPriority(900);
    contentHeightConstraint_ = card.heightAnchor().equalTo(kInitialContentHeight);
    contentHeightConstraint_->setPriority(900);
    // At most 78% of the safe height and 560 pt, at least 400 pt: the minimum wins.
    auto safeBound = card.heightAnchor().atMostMultiple(safe.heightAnchor(), 0.78);
    // Above the wanted height (900), so layout shortens a card that no longer fits even before a
    // new height is set; below the required limits, so it cannot push the card under 400 pt.
    safeBound->setPriority(950);
    LayoutConstraint::activate({
        card.centerXAnchor().equalTo(centerXAnchor()),
        card.centerYAnchor().equalTo(centerYAnchor()),
        preferredWidth,
        card.widthAnchor().atMost(kMaximumCardWidth),
        card.leadingAnchor().atLeast(leadingAnchor(), 16),
        card.trailingAnchor().atMost(trailingAnchor(), -16),
        contentHeightConstraint_,
        card.heightAnchor().atLeast(kMinimumContentHeight),
        card.heightAnchor().atMost(kMaximumContentHeight),
        safeBound,
        closeButton_->topAnchor().equalTo(card.topAnchor(), 8),
        closeButton_->trailingAnchor().equalTo(card.trailingAnchor(), -8),
        closeButton_->widthAnchor().equalTo(32),
        closeButton_->heightAnchor().equalTo(32),
    });
    closeButton_->setBackgroundColor(Color::white(0.05, 0.38));
    closeButton_->setAccessibilityIdentifier("qor_interstitial_close");
    // This runs inside the constructor, when no shared_ptr owns the view yet and no weak self can
    // be taken, so the handler is guarded through lifetime_ instead.
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORInterstitialAdView& view, Control&) { view.onTapClose(); }));
}

// The height the card was last asked to take; the laid-out height is smaller where the 78% bound
// is tighter.
double QORInterstitialAdView::contentHeight() const {
    return contentHeightConstraint_ ? contentHeightConstraint_->constant() : 0;
}

bool QORInterstitialAdView::bind(const QORInterstitialDisplayModel& model,
                                 std::shared_ptr<QORInterstitialEventBridge> eventBridge,
                                 QORAdActionHandler actionHandler, const QORExposureConfig& exposureConfig) {
    // An earlier ad still bound is recycled here without a finish, so onFinished is not called for
    // it.
    prepareForReuse();
    // Comes before the coordinator is made, which reads eventBridge_ and exposureConfig_.
    adoptBinding(model.displayModel, std::move(eventBridge), std::move(actionHandler), exposureConfig);
    model_ = model;
    std::string traceId = platform::Uuid::random().lowerString();
    std::erase(traceId, '-');
    const QORRequestContext context{.module = QORErrorModule::sdk,
                                    .operation = "interstitialAdView",
                                    .traceId = std::move(traceId),
                                    .requestId = QORTraceGenerator::makeRequestId(),
                                    .startTime = platform::Clock::current()->now()};
    // The deduplicator and the throttle are new for each binding, so what they recorded for an
    // earlier ad cannot hold back this one's events.
    auto coordinator = std::make_shared<QORInterstitialReportCoordinator>(
        eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), context);
    reportCoordinator_ = coordinator;
    coordinator->onBind(model);
    // A refusal takes back what onBind began. Dropping model_ also keeps the destructor from
    // ending, as dismissed, a display that never went live.
    if (!coordinator->attachOpenMeasurement(sharedFromThis())) {
        coordinator->onRecycle();
        model_.reset();
        reportCoordinator_.reset();
        return false;
    }

    // True from the start only for an ad without media. It is set before the card is bound, since
    // the card's callbacks change it.
    mediaReadyForExposure_ = interstitialNothingToLoad(model);
    didStartMediaDrivenExposure_ = false;
    didReportMediaLoadFailure_ = false;

    const auto weak = weakSelf();
    // The tracker is given the card, not this view, which is transparent and larger than what the
    // user can see of the ad.
    makeExposureTracker(std::weak_ptr<View>(contentView_), [weak] {
        const auto view = weak.lock();
        if (!view || !view->model_ || !view->reportCoordinator_) return;
        view->reportCoordinator_->onDisplay(view->model_->displayModel);
    });
    // Sampling waits for the start and the media.
    exposureTracker_->stop();
    startLifecycleController();
    // Made here but armed in startIfNeeded, so the time counts from the start of the show and not
    // from the binding.
    timeoutController_ = std::make_shared<QORInterstitialTimeoutController>();
    // Must precede the card's bind, which can fail on the spot, for example on a video URL without
    // a host.
    wireContentCallbacks();
    contentView_->bind(model);
    // Media that failed inside the bind finished the ad already: nothing is left to show.
    return !didFinish_;
}

void QORInterstitialAdView::wireContentCallbacks() {
    // The view owns the card and the card owns these handlers, so a strong capture would form a
    // cycle that frees neither.
    const auto weak = weakSelf();
    // Wraps a call to the coordinator, which is looked up when the event fires rather than
    // captured, so an event that finds no view or no coordinator is dropped.
    const auto withCoordinator = [weak](auto body) {
        return [weak, body](auto&&... args) {
            const auto view = weak.lock();
            if (!view || !view->reportCoordinator_) return;
            body(*view->reportCoordinator_, std::forward<decltype(args)>(args)...);
        };
    };
    auto& content = *contentView_;
    content.onTapAd = [weak] {
        if (const auto view = weak.lock()) view->handleClick(QORAdClickSource::mainAsset);
    };
    content.onTapCTA = [weak] {
        if (const auto view = weak.lock()) view->handleClick(QORAdClickSource::cta);
    };
    content.onTapComplianceAction = [weak] {
        if (const auto view = weak.lock()) view->handleClick(QORAdClickSource::detail);
    };
    content.onMediaReadyForExposure = [weak] {
        if (const auto view = weak.lock()) view->handleMediaReady();
    };
    content.onMediaLoadFailed = [weak](const QORError& error) {
        if (const auto view = weak.lock()) view->handleMediaLoadFailure(error);
    };
    content.onVideoReady = withCoordinator([](QORInterstitialReportCoordinator& c) { c.onVideoReady(); });
    content.onVideoStarted = withCoordinator([](QORInterstitialReportCoordinator& c) { c.onVideoStart(); });
    content.onVideoPaused = withCoordinator([](QORInterstitialReportCoordinator& c) { c.onVideoPaused(); });
    content.onVideoCompleted = withCoordinator([](QORInterstitialReportCoordinator& c) { c.onVideoCompleted(); });
    content.onVASTTrackingEvent = withCoordinator(
        [](QORInterstitialReportCoordinator& c, QORVideoEvent event) { c.onVideoTrackingEvent(event); });
    // A finished display has told its host its one end: a later failure of its player goes nowhere.
    content.onVideoFailed = [weak](const QORError& error) {
        const auto view = weak.lock();
        if (view && !view->didFinish_ && view->reportCoordinator_) view->reportCoordinator_->onVideoFailed(error);
    };
    content.onPreferredHeightChanged = [weak](double height) {
        if (const auto view = weak.lock()) view->handlePreferredHeight(height);
    };
}

void QORInterstitialAdView::startMediaDrivenExposureIfNeeded() {
    // The window and the media may come in either order. While the media are not ready the
    // exchange is not reached, so the flag stays false and the later call from handleMediaReady
    // can still start exposure; from then on the flag turns further calls away.
    if (mediaReadyForExposure_ && std::exchange(didStartMediaDrivenExposure_, true)) return;
    if (!startExposureOnceMediaReady(exposureConfig_.autoStart) && exposureTracker_) exposureTracker_->pause();
}

void QORInterstitialAdView::handleMediaReady() {
    if (mediaReadyForExposure_) return;
    mediaReadyForExposure_ = true;
    // Media that are ready before the show has started only leave the flag set, and startIfNeeded
    // finds it later.
    if (pendingExposureStart_ || didStart_) startMediaDrivenExposureIfNeeded();
}

void QORInterstitialAdView::handlePreferredHeight(double height) {
    const Rect safeFrame = safeAreaLayoutGuide().layoutFrame();
    // While the safe area has no height yet, the view's own height stands in for it.
    const double available = safeFrame.size.height > 0 ? safeFrame.size.height : bounds().size.height;
    const double target = cardHeight(height, available);
    // The half-point threshold stops a loop: a new height lays the card out, and that layout can
    // report a preferred height back to this method.
    if (!contentHeightConstraint_ || !(std::abs(contentHeightConstraint_->constant() - target) > 0.5)) return;
    contentHeightConstraint_->setConstant(target);
    ViewAnimator::performWithoutAnimation([this] { layoutIfNeeded(); });
}

void QORInterstitialAdView::startIfNeeded() {
    // The view can enter a window more than once; exposure, autoplay and the timeout are started
    // only the first time.
    if (didStart_) return;
    didStart_ = true;
    startMediaDrivenExposureIfNeeded();
    if (reportCoordinator_) reportCoordinator_->requestVideoAutoPlayIfPossible();
    if (!model_ || !timeoutController_) return;
    timeoutController_->start(model_->interstitialData.showTimeout, [weak = weakSelf()] {
        // The view belongs to the main thread, so the handler moves there and looks the view up
        // again, as it may have been released in between.
        platform::DispatchQueue::main()->async([weak] {
            const auto view = weak.lock();
            if (!view || !view->reportCoordinator_) return;
            if (view->reportCoordinator_->onAutoClose()) view->finish(QORInterstitialFinishReason::autoClosed);
        });
    });
}

void QORInterstitialAdView::onTapClose() {
    if (didFinish_ || !reportCoordinator_) return;
    // Held from before onUserClose, because the hold taken inside finish comes too late for
    // whatever that call sets off.
    const auto keep = sharedFromThis();
    // The coordinator's answer decides: when it returns false the ad stays up.
    if (reportCoordinator_->onUserClose()) finish(QORInterstitialFinishReason::closedByUser);
}

void QORInterstitialAdView::finishDismissedByHost() {
    // Takes no strong reference as onTapClose does, because the destructor calls this too, when
    // none can be made any more.
    if (didFinish_ || !reportCoordinator_) return;
    if (reportCoordinator_->onDismissed()) finish(QORInterstitialFinishReason::dismissed);
}

void QORInterstitialAdView::handleMediaLoadFailure(const QORError& error) {
    if (didReportMediaLoadFailure_) return;
    didReportMediaLoadFailure_ = true;
    mediaReadyForExposure_ = false;
    pendingExposureStart_ = false;
    // A failure of the player has already reached the coordinator through onVideoFailed, so only
    // an ad without a video reports its failure here.
    if (model_ && !model_->videoData && reportCoordinator_) {
        reportCoordinator_->onActionFailed(model_->displayModel, error);
    }
    finish(QORInterstitialFinishReason::failed);
}

void QORInterstitialAdView::finish(QORInterstitialFinishReason reason) {
    if (didFinish_) return;
    // Raised before the other steps, so that a call led back here by the player's reset or the
    // owner's callback returns at once.
    didFinish_ = true;
    stopMeasuring();
    if (timeoutController_) timeoutController_->cancel();
    // The show is over, whatever ended it: nothing of it is reported, and its player goes.
    if (reportCoordinator_) reportCoordinator_->endShow();
    if (contentView_->hasVideo()) contentView_->playerView().reset();
    contentView_->haltImageCarousel();
    // The owner may drop its last reference to this view from inside the callback (none while releasing).
    const std::shared_ptr<View> keep = weak_from_this().lock();
    if (onFinished) onFinished(reason);
}

void QORInterstitialAdView::lifecycleActiveChanged(bool active) {
    lifecycleActiveForExposure_ = active;
    // The first value is held down until the media are ready, the second is the plain lifecycle
    // state.
    if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(active && mediaReadyForExposure_, active);
    // Only the pause is made here; playback resumes through playbackActiveChanged, which leaves a
    // finished ad alone.
    if (!active && contentView_->hasVideo()) contentView_->playerView().pause();
    contentView_->setImageCarouselActive(active);
}

void QORInterstitialAdView::playbackActiveChanged(bool active) {
    if (!contentView_->hasVideo() || didFinish_) return;
    if (active) {
        contentView_->playerView().play();
    } else {
        contentView_->playerView().pause();
    }
}

void QORInterstitialAdView::handleClick(QORAdClickSource source) {
    if (!model_) return;
    // The card's callbacks carry no touch position, so each click is reported at the card's
    // centre, in this view's coordinates.
    routeClick(model_->displayModel, contentView_->convertPointTo(contentView_->bounds().center(), this), source);
}

void QORInterstitialAdView::windowAttachmentChanged(bool attached) {
    if (attached) startIfNeeded();
}

void QORInterstitialAdView::prepareForReuse() {
    stopMeasuring();
    if (timeoutController_) timeoutController_->cancel();
    if (reportCoordinator_) reportCoordinator_->onRecycle();
    contentView_->onPreferredHeightChanged = nullptr;
    contentView_->prepareForReuse();
    timeoutController_.reset();
    model_.reset();
    dropBinding();
    didStart_ = false;
    // With model_ empty, the lowered flag does not make the destructor end a display. onFinished
    // is kept, as it belongs to the owner and not to one ad.
    didFinish_ = false;
    didStartMediaDrivenExposure_ = false;
    didReportMediaLoadFailure_ = false;
}

}  // namespace qor
