/*
 * Runs a poster's display session from bind to recycle. Binding ends the previous session, builds
 * a fresh coordinator, tracker and monitor, then gives the image view its URL and tells the host
 * of the render without waiting for the picture. Measurement needs both the picture and an active
 * view, which may come in either order, so pendingExposureStart_ carries a start request until
 * both hold. Taps, closes and failures leave through the coordinator. bindingGeneration_ guards
 * the session: each prepareForReuse raises it, so a late image answer, or a bind whose host
 * callback recycled the view, can see that its binding is over.
 */
#include "qor/formats/native/QORPosterAdView.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/QORMainThread.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdPresentationViewBody.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

namespace {

// The impression id becomes the request id and the bid id the trace id, so the host can match the
// failure to its ad.
QORError posterImageLoadError(const QORAdDisplayModel& model) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "posterImageLoad";
    context.requestId = model.impId;
    context.traceId = model.bidId;
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"),
                    std::string("poster image load failed"), QORErrorDomain::request, QORErrorLevel::error,
                    QORErrorStage::request);
}

}  // namespace

template class QORAdPresentationView<QORPosterAdView, QORAdEventCoordinator, QORAdEventBridge, QORAdCardView>;

QORPosterAdView::QORPosterAdView(const Rect& frame)
    : QORAdPresentationView(frame),
      imageView_(std::make_shared<QORAdImageView>()),
      closeButton_(std::make_shared<QORAdCloseButton>()),
      adTagView_(std::make_shared<QORAdTagView>()) {
    setupViews();
}

// Recycling here ends a session the host never closed. The weak handles given out by bind no
// longer lock at this point, so their callbacks find no view.
QORPosterAdView::~QORPosterAdView() { prepareForReuse(); }

void QORPosterAdView::setupViews() {
    applyCardStyle();
    setClipsToBounds(true);

    imageView_->setContentMode(ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    imageView_->setBackgroundColor(QORAdUIStyle::secondaryBackgroundColor());
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAccessibilityIdentifier("qor_poster_image");

    adTagView_->configureCornerBadge();
    closeButton_->setAccessibilityIdentifier("qor_poster_close");

    // The order sets the stacking: the image lies at the back and the close button on top, so the
    // image does not cover it. The subviews must be added before the constraints below tie them to
    // this view.
    for (const auto& sub : std::initializer_list<std::shared_ptr<View>>{imageView_, adTagView_, closeButton_}) {
        sub->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(sub);
    }
    // Trailing and bottom offsets are negative because they point inwards. In a 360 by 640 poster
    // the close button starts at x = 360 - 8 - 32 = 320, y = 8, and the badge at x = 320, y = 640
    // - 8 - 18 = 614.
    LayoutConstraint::activate({
        imageView_->topAnchor().equalTo(topAnchor()),
        imageView_->leadingAnchor().equalTo(leadingAnchor()),
        imageView_->trailingAnchor().equalTo(trailingAnchor()),
        imageView_->bottomAnchor().equalTo(bottomAnchor()),
        closeButton_->topAnchor().equalTo(topAnchor(), 8),
        closeButton_->trailingAnchor().equalTo(trailingAnchor(), -8),
        closeButton_->widthAnchor().equalTo(32),
        closeButton_->heightAnchor().equalTo(32),
        adTagView_->trailingAnchor().equalTo(trailingAnchor(), -8),
        adTagView_->bottomAnchor().equalTo(bottomAnchor(), -8),
        adTagView_->widthAnchor().equalTo(32),
        adTagView_->heightAnchor().equalTo(18),
    });

    // The location is asked for relative to the poster, not the window, because that is the point
    // the delegate is promised.
    imageView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(lifetime_.guard(
        this,
        [](QORPosterAdView& view, GestureRecognizer& recognizer) { view.onTapPoster(recognizer.location(&view)); })));
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORPosterAdView& view, Control&) { view.onTapClose(); }));
}

// ---- Binding ------------------------------------------------------------------------------------------------------

void QORPosterAdView::bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
                           std::optional<QORAdActionHandler> actionHandler, std::shared_ptr<void> retainedDelegate,
                           const QORExposureConfig& exposureConfig) {
    prepareForReuse();
    adoptBinding(model, std::move(eventBridge), std::move(actionHandler), exposureConfig);
    model_ = model;
    retainedDelegate_ = std::move(retainedDelegate);
    // Read after prepareForReuse has raised the counter, so it names this binding. The checks
    // below compare it again after each step that can run host code.
    const std::uint64_t binding = bindingGeneration_;

    const QORRequestContext context{.module = QORErrorModule::sdk,
                                    .operation = "posterAdView",
                                    .traceId = QORTraceGenerator::makeTraceId(),
                                    .requestId = QORTraceGenerator::makeRequestId(),
                                    .startTime = platform::Clock::current()->now()};
    // The deduplicator and the throttle are new for each bind, so what an earlier session already
    // reported does not silence this one, even for the same ad.
    auto coordinator =
        std::make_shared<QORAdEventCoordinator>(eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
                                                std::make_shared<QORActionThrottle>(0.5), context, QORAdType::poster);
    reportCoordinator_ = coordinator;

    // The view owns the tracker and the image view, so a strong capture in their callbacks would
    // keep the view alive in a cycle.
    const auto weak = weakSelf();
    makeExposureTracker(weak, [weak] {
        if (const auto view = weak.lock()) view->onExposureTriggered();
    });
    makeLifecycleMonitor();
    attachMeasuring(lifecycleMonitor_);
    // Starts the tracker when auto-starting and the monitor, whose first answer (not yet attached) pauses it.
    coordinator->onBind(model);

    if (!coordinator->attachOpenMeasurement(sharedFromThis(), model)) {
        // A blank view: nothing loads, nothing is told, nothing keeps sampling.
        prepareForReuse();
        return;
    }
    // Must come before the URL is set: an image can answer inside setImageURL, and a later reset
    // would wipe that answer. It also drops a start request left pending by the steps above.
    resetExposureForNewMedia();
    coordinator->onViewAttachmentChanged(window() != nullptr);

    // Installed before the URL for the same reason. It carries the binding number, so a copy that
    // outlives this session is refused by onImageLoadFinished.
    imageView_->onImageLoadFinished = [weak, binding](bool success) {
        if (const auto view = weak.lock()) view->onImageLoadFinished(binding, success);
    };
    imageView_->setImageURL(model.nativeData.mainImageURL);
    // An image that failed at once may have led the host to drop the binding.
    if (binding != bindingGeneration_ || !model_) return;

    // Sent while the picture may still be loading, and also after one that failed at once, so it
    // does not mean that a picture is showing.
    if (eventBridge_) eventBridge_->onRenderSucceeded(model);
    if (binding != bindingGeneration_) return;
    if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
}

void QORPosterAdView::resetExposureForNewMedia() {
    mediaReadyForExposure_ = false;
    pendingExposureStart_ = false;
    didReportImageLoadFailure_ = false;
    if (exposureTracker_) {
        exposureTracker_->stop();
        exposureTracker_->reset();
    }
}

void QORPosterAdView::prepareForReuse() {
    // Raised first, so whatever the teardown below sets off already counts as belonging to an
    // ended binding.
    ++bindingGeneration_;
    stopExposureTracking();
    // The coordinator has to hear of the recycling before dropBinding lets go of it. It is null on
    // a view that was never bound.
    if (reportCoordinator_) reportCoordinator_->onRecycle(std::nullopt);
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
    // Cleared before the cancel, so a load that is cut short has no handler left to answer.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    model_.reset();
    dropBinding();
    retainedDelegate_.reset();
    didReportImageLoadFailure_ = false;
}

// ---- Exposure -----------------------------------------------------------------------------------------------------

void QORPosterAdView::startExposureTrackingIfNeeded() {
    // An inactive view waits as for its image.
    if (!lifecycleActiveForExposure_) {
        pendingExposureStart_ = true;
        return;
    }
    (void)startExposureOnceMediaReady(true);
}

void QORPosterAdView::stopExposureTracking() {
    // pendingExposureStart_ is left as it is, so a poster that leaves its window before the
    // picture arrives still remembers that a start was asked for.
    if (exposureTracker_) exposureTracker_->stop();
}

void QORPosterAdView::lifecycleActiveChanged(bool active) {
    lifecycleActiveForExposure_ = active;
    if (active) {
        // Does not look at autoStart: becoming active starts measurement even for a host that
        // turned auto-start off.
        startExposureTrackingIfNeeded();
    } else if (reportCoordinator_) {
        reportCoordinator_->onLifecycleActiveChanged(false);
    }
}

void QORPosterAdView::onImageLoadFinished(std::uint64_t binding, bool success) {
    if (binding != bindingGeneration_ || !model_) return;
    if (!success) {
        reportImageLoadFailure();
        return;
    }
    // A picture after a failure of the same binding does not bring measurement back.
    if (mediaReadyForExposure_ || didReportImageLoadFailure_) return;
    mediaReadyForExposure_ = true;
    // Goes through the activity check again: if the picture arrives while the view is inactive,
    // the request simply stays pending until lifecycleActiveChanged.
    if (pendingExposureStart_) startExposureTrackingIfNeeded();
}

void QORPosterAdView::reportImageLoadFailure() {
    if (didReportImageLoadFailure_) return;
    // Set before the host is told, so a repeated answer, or one arriving during the callback, is
    // not reported again.
    didReportImageLoadFailure_ = true;
    pendingExposureStart_ = false;
    stopExposureTracking();
    if (!model_) return;
    // A copy, because the host may recycle the view from its callback, which resets model_ while
    // the report is still using it.
    const QORAdDisplayModel model = *model_;
    const QORError error = posterImageLoadError(model);
    if (reportCoordinator_) {
        // The host may drop the binding from its callback.
        const auto coordinator = reportCoordinator_;
        coordinator->onActionFailed(model, error);
    } else if (eventBridge_) {
        const auto bridge = eventBridge_;
        bridge->onActionFailed(model, error);
    }
}

void QORPosterAdView::onExposureTriggered() {
    if (!model_ || !reportCoordinator_ || !mediaReadyForExposure_) return;
    const auto coordinator = reportCoordinator_;
    coordinator->onDisplay(*model_);
}

void QORPosterAdView::windowAttachmentChanged(bool attached) {
    if (attached) {
        // Unlike the lifecycle path, mere attachment starts measurement only with auto-start on.
        if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
    } else {
        stopExposureTracking();
    }
}

// ---- Tap and close ------------------------------------------------------------------------------------------------

void QORPosterAdView::onTapPoster(std::optional<Point> point) {
    if (model_) routeClick(*model_, point, QORAdClickSource::mainAsset);
}

void QORPosterAdView::onTapClose() {
    // Without a binding the view also stays in its superview, since the return comes before the
    // removal.
    if (!model_) return;
    // Its superview may hold the last reference.
    const auto keep = sharedFromThis();
    const QORAdDisplayModel model = *model_;
    if (reportCoordinator_) {
        const auto coordinator = reportCoordinator_;
        coordinator->onClose(model);
    } else if (eventBridge_) {
        const auto bridge = eventBridge_;
        bridge->onClose(model);
    }
    // The binding outlives the removal, so a second close still reaches the coordinator, which
    // tells it only once per session.
    removeFromSuperview();
}

}  // namespace qor
