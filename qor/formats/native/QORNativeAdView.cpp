/*
 * Binds one native ad at a time to a card view and reports its display, taps, close and video
 * events. Binding resets the view, creates an event coordinator, an exposure tracker and a
 * lifecycle monitor for the ad, then fills either the default layout or a styled image layout
 * chosen by the strategy. Exposure waits on a media-ready flag, and a start requested too early is
 * remembered until the flag is set. An empty model_ means that no ad is bound, and the event
 * methods then do nothing. Rendering failures and reuse go through the same reset, which restores
 * the default layout.
 */
#include "qor/formats/native/QORNativeAdView.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/response/DisplayStyleImages.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORStyledImageContentView.h"
#include "qor/views/QORVideoBackdropView.h"

namespace qor {

using namespace platform::ui;

QORNativeAdView::QORNativeAdView(const Rect& frame)
    : QORAdCardView(frame),
      materialBackdropView_(std::make_shared<QORVideoBackdropView>()),
      titleLabel_(std::make_shared<Label>()),
      descriptionLabel_(std::make_shared<Label>()),
      iconView_(std::make_shared<QORAdImageView>()),
      mainImageView_(std::make_shared<QORAdImageView>()),
      videoContainerView_(std::make_shared<View>()),
      videoPlayerView_(std::make_shared<QORVideoPlayerView>()),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      complianceView_(std::make_shared<QORAdComplianceInfoView>()),
      detailButton_(std::make_shared<Button>(ButtonType::system)),
      closeButton_(std::make_shared<QORAdCloseButton>()),
      separatorLine_(std::make_shared<View>()) {
    setupViews();
}

QORNativeAdView::~QORNativeAdView() {
    // The callbacks go first, so that the player reset in prepareForReuse cannot call back into a
    // view being destroyed.
    videoPlayerView_->onReadyToPlay = nullptr;
    videoPlayerView_->onPlayStarted = nullptr;
    videoPlayerView_->onPlayCompleted = nullptr;
    videoPlayerView_->onVASTTrackingEvent = nullptr;
    videoPlayerView_->onFailed = nullptr;
    prepareForReuse();
}

// Works only while a shared pointer owns the view, so neither the constructor nor the destructor
// may use it.
std::weak_ptr<QORNativeAdView> QORNativeAdView::weakSelf() {
    return std::static_pointer_cast<QORNativeAdView>(sharedFromThis());
}

double QORNativeAdView::requestedStyledHeight(QORSDKDisplayStyle style) {
    switch (style) {
        case QORSDKDisplayStyle::doubleImage: return 218;
        case QORSDKDisplayStyle::threeImage: return 180;
        case QORSDKDisplayStyle::imageLeftTextRight:
        case QORSDKDisplayStyle::textLeftImageRight: return 148;
        case QORSDKDisplayStyle::defaultStyle: break;
    }
    // The default style has no height of its own; bind does not take the styled path for it, so
    // this 0 does not become a height constraint there.
    return 0;
}

void QORNativeAdView::setSurfaceAppearance(QORNativeSurfaceAppearance appearance) {
    surfaceAppearance_ = appearance;
    applySurfaceStyle(maximumHeight_.has_value());
}

void QORNativeAdView::setMaximumHeight(std::optional<double> height) {
    maximumHeight_ = height;
    applyHeightMode();
}

void QORNativeAdView::tintColorDidChange() {
    QORAdCardView::tintColorDidChange();
    applyActionAppearance();
}

// ---- Binding ---------------------------------------------------------------------------------------------------

namespace {

// Without a strategy decision the ad uses the default layout, the same as with an explicit default
// style.
bool nativeUsesStyledPath(const QORAdDisplayModel& model) {
    return model.strategyDecision && model.strategyDecision->displayStyle != QORSDKDisplayStyle::defaultStyle;
}

// A styled content's taps count only while it is the view's content: one that was replaced, or is gone, is not.
bool isCurrentStyledContent(const std::shared_ptr<QORNativeAdView>& view,
                            const std::weak_ptr<QORStyledImageContentView>& content) {
    const auto alive = content.lock();
    return view && alive && alive.get() == view->styledContent();
}

}  // namespace

// Several steps below can fail and unbind the ad through prepareForReuse, so model_ is tested
// again before going on. The model passed in must not be the view's own model_, which the reset
// empties before it is read here.
void QORNativeAdView::bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
                           std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig) {
    prepareForReuse();
    const QORExposureConfig effective = QORDisplayPolicyResolver::exposureConfig(
        exposureConfig, model.strategyDecision ? &*model.strategyDecision : nullptr);
    model_ = model;
    // Undoes the hiding that a failed rendering of an earlier ad left behind.
    setHidden(false);
    eventBridge_ = std::move(eventBridge);
    actionHandler_ = std::move(actionHandler);
    exposureConfig_ = effective;
    const bool styled = nativeUsesStyledPath(model);
    // The reset above leaves the view marked as ready; a styled ad has to wait for its content, so
    // the flag is taken back here.
    if (styled) resetMediaReadiness();
    // Checked after model_ and eventBridge_ are set, because the failure report needs both and is
    // dropped without them.
    if (isHeightUnusable()) {
        failRendering(QORErrorCode::missingSizeAfterStrategyDecision,
                      "Native height must be finite and at least 180pt");
        return;
    }
    isImageCarouselLifecycleActive_ = true;

    // A new deduplicator and throttle for each bind keep the events and taps of the previous ad
    // from suppressing those of this one.
    auto coordinator = std::make_shared<QORAdEventCoordinator>(
        eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), QORRequestContext::make(QORErrorModule::sdk, "nativeAdView"),
        QORAdType::native);
    eventCoordinator_ = coordinator;

    // The view owns the tracker and the monitor, which hold these callbacks; a strong pointer in
    // them would form a cycle and keep the view alive.
    const auto weak = weakSelf();
    exposureTracker_ = std::make_shared<QORExposureTracker>(
        exposureConfig_, std::make_shared<QORExposureObserver>(),
        [weak] {
            // The snapshot reads view state, so it is taken on the main thread wherever the
            // tracker asks from. A view that is gone yields a default snapshot.
            return runOnMainSync([&weak] {
                const auto view = weak.lock();
                return view ? view->makeVisibilitySnapshot() : QORVisibilitySnapshot{};
            });
        },
        [weak] {
            if (const auto view = weak.lock()) view->handleExposure();
        });
    lifecycleMonitor_ =
        std::make_shared<QORDisplayLifecycleMonitor>(std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            if (const auto view = weak.lock()) view->lifecycleActiveChanged(active);
        });
    coordinator->attach(exposureTracker_, lifecycleMonitor_);
    coordinator->onBind(model);
    if (!coordinator->attachOpenMeasurement(sharedFromThis(), model)) {
        // Measurement refused the ad: the view stays empty and silent.
        exposureTracker_->stop();
        lifecycleMonitor_->stop();
        // With model_ empty, taps, close, display and video reports return early, although the
        // bridge and the action handler stay set.
        model_.reset();
        eventCoordinator_.reset();
        return;
    }
    // A view bound while already in a window may get no further didMoveToWindow, so the present
    // state is passed on here.
    coordinator->onViewAttachmentChanged(window() != nullptr);

    if (styled) {
        applyDisplayStyle();
        // A failure reported while the style was applied has already reset and hidden the view.
        if (!model_) return;
        // Usually only records the request, because the styled content has yet to report that it
        // is ready.
        if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
        return;
    }
    titleLabel_->setText(model.nativeData.title);
    applyIconAndDescription();
    configureMaterialBackdrop();
    configureMedia();
    if (!model_) return;
    complianceView_->bind(model_->rawBid, model_->nativeData.callToAction, true, maximumHeight_.has_value());
    updateComplianceLayout(!complianceView_->isHidden());
    complianceView_->onTapAction =
        lifetime_.guard(this, [](QORNativeAdView& view) { view.performClick(QORAdClickSource::detail, std::nullopt); });
    detailButton_->setTitle(std::string(detailTitle), ControlState::normal);
    // Reported here for the default layout only; a styled ad tells the delegate once its content
    // is ready.
    if (eventBridge_) eventBridge_->onRenderSucceeded(*model_);
    if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
}

// ---- Exposure --------------------------------------------------------------------------------------------------

void QORNativeAdView::resetMediaReadiness() {
    // Starts with one medium to wait for: the first finished one raises the count from 0 to 1,
    // which meets the requirement and opens exposure.
    requiredMediaResourceCount_ = 1;
    finishedMediaResourceCount_ = 0;
    pendingAutoExposureStart_ = false;
    mediaReadyForExposure_ = false;
}

void QORNativeAdView::countFinishedMedium() {
    // Media that finish after the flag is set are not counted. With a required count of 3, the
    // first two calls only count and the third sets the flag.
    if (mediaReadyForExposure_) return;
    ++finishedMediaResourceCount_;
    if (finishedMediaResourceCount_ >= requiredMediaResourceCount_) markMediaReadyForExposure();
}

void QORNativeAdView::markMediaReadyForExposure() {
    if (mediaReadyForExposure_) return;
    mediaReadyForExposure_ = true;
    // Starts the tracker if a start was asked for earlier or the settings start it by themselves;
    // otherwise the view is ready but waits for an explicit start.
    if (!pendingAutoExposureStart_ && !exposureConfig_.autoStart) return;
    pendingAutoExposureStart_ = false;
    startTrackerIfIdle();
}

void QORNativeAdView::startTrackerIfIdle() {
    if (exposureTracker_ && !exposureTracker_->isRunning()) exposureTracker_->start();
}

void QORNativeAdView::startExposureTrackingIfNeeded() {
    if (!mediaReadyForExposure_) {
        // Remembers the request, so that markMediaReadyForExposure can carry it out later.
        pendingAutoExposureStart_ = true;
        return;
    }
    startTrackerIfIdle();
}

void QORNativeAdView::stopExposureTracking() {
    if (exposureTracker_) exposureTracker_->stop();
}

QORVisibilitySnapshot QORNativeAdView::makeVisibilitySnapshot() {
    // Whoever started the tracker, nothing counts before the medium is on screen.
    if (!model_ || !mediaReadyForExposure_) return QORVisibilitySnapshot{.isEligible = false, .visibleRatio = 0};
    return QORVisibilityCalculator(weakSelf(), exposureConfig_.minimumAlpha).snapshot();
}

void QORNativeAdView::handleExposure() {
    if (!model_ || !mediaReadyForExposure_) return;
    if (eventCoordinator_) eventCoordinator_->onDisplay(*model_);
}

void QORNativeAdView::triggerDisplayEvent() {
    // Unlike handleExposure, this lets a default layout report before its media are ready; only
    // styled content has to wait.
    if (!model_ || (styledContent_ && !mediaReadyForExposure_)) return;
    if (eventCoordinator_) {
        eventCoordinator_->onDisplay(*model_);
    } else if (eventBridge_) {
        eventBridge_->onDisplay(*model_);
    }
}

void QORNativeAdView::setHostPageVisible(bool visible) {
    // The monitor exists only while an ad is bound, but the flag below is stored either way for
    // the carousel and the video.
    if (eventCoordinator_ && lifecycleMonitor_) lifecycleMonitor_->setHostVisible(visible);
    isImageCarouselHostVisible_ = visible;
    updateImageCarouselTimer();
    updateVideoPlayback();
}

void QORNativeAdView::lifecycleActiveChanged(bool active) {
    if (eventCoordinator_) eventCoordinator_->onLifecycleActiveChanged(active);
    isImageCarouselLifecycleActive_ = active;
    updateImageCarouselTimer();
    updateVideoPlayback();
}

void QORNativeAdView::didMoveToWindow() {
    QORAdCardView::didMoveToWindow();
    if (eventCoordinator_ && lifecycleMonitor_) lifecycleMonitor_->setAttachedToWindow(window() != nullptr);
    if (window() != nullptr) {
        // Leaving the window stops the tracker, and coming back restarts it here only with
        // autoStart.
        if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
    } else {
        stopExposureTracking();
        invalidateCarouselTimer();
    }
    updateImageCarouselTimer();
    updateVideoPlayback();
}

// ---- Taps, close, video events ---------------------------------------------------------------------------------

void QORNativeAdView::performClick(QORAdClickSource source, std::optional<Point> point) {
    // Without an action handler a tap is dropped and nothing is reported.
    if (!model_ || !actionHandler_) return;
    // The coordinator is preferred as the receiver of click events; the bridge takes its place
    // only when there is none.
    std::shared_ptr<QORAdEventSink> sink = eventCoordinator_;
    if (!sink) sink = eventBridge_;
    actionHandler_->handleClick(*model_, point, source, std::move(sink));
}

void QORNativeAdView::onTapMainAsset(std::optional<Point> point) { performClick(QORAdClickSource::mainAsset, point); }

void QORNativeAdView::onTapDetail() {
    // The button's action carries no touch position, so its centre, converted to this view's
    // coordinates, stands in for one.
    performClick(QORAdClickSource::detail, detailButton_->convertPointTo(detailButton_->bounds().center(), this));
}

void QORNativeAdView::onTapClose() { handleClose(); }

void QORNativeAdView::handleClose() {
    if (!model_) return;
    // The superview may hold the last reference.
    const auto keep = sharedFromThis();
    if (eventCoordinator_) {
        eventCoordinator_->onClose(*model_);
    } else if (eventBridge_) {
        eventBridge_->onClose(*model_);
    }
    // Comes after the close report. Removal does not itself unbind the ad; model_ stays set until
    // the view is reset.
    removeFromSuperview();
}

void QORNativeAdView::reportVideoEventOnce(bool& flag, QORVideoEvent event) {
    if (flag || !model_) return;
    // Set before the reports go out, so that a callback leading back here with the same flag
    // cannot report the event twice.
    flag = true;
    if (eventCoordinator_) {
        const auto& asset = model_->videoAsset;
        // Open Measurement gets a duration of 0 when the asset or its duration is missing.
        eventCoordinator_->forwardVideoEventToOpenMeasurement(event, asset ? asset->duration.value_or(0) : 0);
    }
    if (eventBridge_) eventBridge_->reportVideoEvent(*model_, event);
}

// ---- Styled layout ---------------------------------------------------------------------------------------------

void QORNativeAdView::applyDisplayStyle() {
    // Relies on nativeUsesStyledPath having found a strategy decision; without one this would
    // dereference an empty value.
    const QORSDKDisplayStyle style = model_->strategyDecision->displayStyle;
    // The images are checked before the layout is touched, so a refusal has no styled layout to
    // undo.
    if (!selectImageURLs(style, model_->rawBid)) {
        failRendering(QORErrorCode::invalidResponseFormat, "Display style requires distinct static images in one ad");
        return;
    }
    std::vector<ConstraintRef> suspended = defaultLayoutConstraints_;
    suspended.insert(suspended.end(), compactActionConstraints_.begin(), compactActionConstraints_.end());
    suspended.insert(suspended.end(), inlineComplianceConstraints_.begin(), inlineComplianceConstraints_.end());
    for (const auto& extra :
         {maximumHeightConstraint_, complianceTopConstraint_, separatorTopToComplianceConstraint_}) {
        if (extra) suspended.push_back(extra);
    }
    for (const auto& constraint : suspended) {
        // Only constraints active at this moment are saved, because prepareForReuse activates the
        // whole saved list again and must not switch on those that were off.
        if (!constraint->isActive()) continue;
        if (std::find(savedDefaultConstraints_.begin(), savedDefaultConstraints_.end(), constraint) !=
            savedDefaultConstraints_.end()) {
            continue;
        }
        savedDefaultConstraints_.push_back(constraint);
    }
    LayoutConstraint::deactivate(savedDefaultConstraints_);
    // Hides the default subviews before the styled content is added; done afterwards, it would
    // hide the content as well.
    for (const auto& subview : subviews()) subview->setHidden(true);

    auto content = std::make_shared<QORStyledImageContentView>(style, false, true);
    styledContent_ = content;
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    addSubview(content);

    // The lower of the cap and the style's height wins: doubleImage asks for 218, so a maximum of
    // 200 gives 200, and no maximum gives 218.
    styledHeightConstraint_ = heightAnchor().equalTo(
        std::min(maximumHeight_.value_or(std::numeric_limits<double>::max()), requestedStyledHeight(style)));
    // The low priority lets stronger constraints, such as those a host sets on the view, override
    // this height.
    styledHeightConstraint_->setPriority(50);
    styledHeightConstraint_->setActive(true);

    // The content stores these callbacks itself, so a strong pointer to it in them would keep it
    // alive forever.
    const std::weak_ptr<QORStyledImageContentView> weakContent = content;
    const auto weak = weakSelf();
    content->onReady = [weak, weakContent] {
        const auto view = weak.lock();
        const auto reporting = weakContent.lock();
        if (view && reporting) view->styledContentDidBecomeReady(reporting.get());
    };
    content->onFailure = [weak, weakContent] {
        const auto view = weak.lock();
        const auto reporting = weakContent.lock();
        if (view && reporting) view->styledContentDidFail(reporting.get());
    };
    content->onTapAd = [weak, weakContent] {
        const auto view = weak.lock();
        if (isCurrentStyledContent(view, weakContent)) {
            view->performClick(QORAdClickSource::mainAsset, std::nullopt);
        }
    };
    content->onTapAction = [weak, weakContent] {
        const auto view = weak.lock();
        if (isCurrentStyledContent(view, weakContent)) {
            view->performClick(QORAdClickSource::detail, std::nullopt);
        }
    };
    content->onClose = [weak, weakContent] {
        const auto view = weak.lock();
        if (isCurrentStyledContent(view, weakContent)) view->handleClose();
    };
    // Bound last, so that a ready or failure report made during the call finds styledContent_ and
    // the callbacks in place.
    content->bind(*model_);
}

void QORNativeAdView::styledContentDidBecomeReady(const QORStyledImageContentView* content) {
    // A late report from content that has since been replaced or dropped does not match the
    // current pointer and is ignored.
    if (content != styledContent_.get() || !model_) return;
    countFinishedMedium();
    // Counting may start the tracker, and what that sets off may unbind the ad.
    if (!model_) return;
    if (eventBridge_) {
        if (const auto delegate = eventBridge_->delegate()) delegate->nativeAdViewDidRender(*model_);
    }
}

void QORNativeAdView::styledContentDidFail(const QORStyledImageContentView* content) {
    if (content != styledContent_.get()) return;
    failRendering(QORErrorCode::invalidResponseFormat, "Static style material or container cannot be displayed");
}

// ---- Failure and reuse -----------------------------------------------------------------------------------------

void QORNativeAdView::failRendering(QORErrorCode code, const std::string& message) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "nativeMedia";
    reportRenderFailure(QORError(
        code, context, QORError::defaultUserDescription(code), message, QORErrorDomain::request, QORErrorLevel::error,
        code == QORErrorCode::missingSizeAfterStrategyDecision ? QORErrorStage::missingSizeAfterStrategyDecision
                                                               : QORErrorStage::request));
}

void QORNativeAdView::reportRenderFailure(const QORError& error) {
    // Without a model or a bridge nothing happens here, not even the reset.
    if (!model_ || !eventBridge_) return;
    // The model and the bridge are copied out because prepareForReuse clears both, and the report
    // still needs them.
    const QORAdDisplayModel model = *model_;
    const auto bridge = eventBridge_;
    prepareForReuse();
    // The reset marks the view as ready, which must not hold for an ad that failed.
    mediaReadyForExposure_ = false;
    setHidden(true);
    // Reported last, so that a host binding another ad from the callback does not have it wiped by
    // the reset.
    bridge->onActionFailed(model, error);
}

void QORNativeAdView::prepareForReuse() {
    // Remembered now because the pointer is moved away below, while the height mode is restored
    // only at the end.
    const bool hadStyledContent = styledContent_ != nullptr;
    if (styledContent_) {
        // With styledContent_ already empty, a callback fired by cancelling the load no longer
        // counts as coming from the current content.
        const auto content = std::move(styledContent_);
        content->cancelLoading();
        content->onTapAd = nullptr;
        content->onTapAction = nullptr;
        content->onClose = nullptr;
        content->removeFromSuperview();
        if (styledHeightConstraint_) styledHeightConstraint_->setActive(false);
        styledHeightConstraint_.reset();
        // The styled content and its height are gone by now, so the restored constraints do not
        // compete with them.
        LayoutConstraint::activate(savedDefaultConstraints_);
        savedDefaultConstraints_.clear();
        // Shows all the default subviews again; the steps further down hide those that an unbound
        // view should not show, such as the video container.
        for (const auto& subview : subviews()) subview->setHidden(false);
    }
    stopExposureTracking();
    // The coordinator must hear of the recycling before it is released below.
    if (eventCoordinator_) eventCoordinator_->onRecycle(std::nullopt);
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
    stopImageCarousel();
    mainImageView_->cancelImageLoad();
    materialBackdropView_->reset();
    mainImageView_->onImageLoadFinished = nullptr;

    model_.reset();
    eventBridge_.reset();
    actionHandler_.reset();
    eventCoordinator_.reset();
    exposureTracker_.reset();
    lifecycleMonitor_.reset();
    didReportNativeVideoStart_ = false;
    didReportNativeVideoEnd_ = false;
    // An unbound view counts as ready with nothing to wait for; resetMediaReadiness turns this
    // into waiting when an ad has media to load.
    mediaReadyForExposure_ = true;
    pendingAutoExposureStart_ = false;
    requiredMediaResourceCount_ = 0;
    finishedMediaResourceCount_ = 0;

    titleLabel_->setText("");
    applyIconAndDescription();
    complianceView_->prepareForReuse();
    complianceView_->onTapAction = nullptr;
    updateComplianceLayout(false);

    videoPlayerView_->reset();
    videoContainerView_->setHidden(true);
    mainImageView_->setImage(nullptr);
    mainImageView_->setHidden(false);
    detailButton_->setTitle(std::string(detailTitle), ControlState::normal);
    // The restored constraints date from when the style was applied, and the maximum height may
    // have changed since.
    if (hadStyledContent) applyHeightMode();
}

}  // namespace qor
