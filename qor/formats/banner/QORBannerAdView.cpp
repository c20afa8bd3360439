/*
 * Shows one banner, made of a blurred backdrop, the creative and a close button, and runs what
 * depends on its being seen. Binding tears down the former banner and builds new helpers for
 * reports, exposure, lifecycle and refresh; placing the view in a container or window then starts
 * exposure tracking and the refresh timer. Exposure waits for two conditions, media ready and
 * lifecycle active, and whichever comes last starts it. A refresh tick loads a new model and swaps
 * it in under the same helpers. State is kept on the main thread: bind, attach, detach and their
 * like post themselves there when called elsewhere.
 */
#include "qor/formats/banner/QORBannerAdView.h"

#include <cmath>
#include <utility>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORCreativeSafety.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/formats/banner/QORBannerContentView.h"
#include "qor/formats/banner/QORBannerDisplayModelMapper.h"
#include "qor/formats/banner/QORBannerDisplaySession.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/formats/banner/QORBannerRefreshController.h"
#include "qor/formats/banner/QORBannerReportCoordinator.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/Window.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/strategy/QORFrequencyController.h"
#include "qor/strategy/QORStrategyDiagnostics.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORVideoBackdropView.h"

namespace qor {

using namespace platform::ui;

namespace {

const Color& bannerEditorialCloseTint() {
    static const Color color = Color::rgb(31.0 / 255, 35.0 / 255, 41.0 / 255, 1);
    return color;
}

// Hiding, resetting and configuring the backdrop all have to agree on this answer; otherwise a
// hidden backdrop would still load its media.
bool bannerHidesBackdrop(QORBannerSurfaceAppearance appearance) {
    return appearance == QORBannerSurfaceAppearance::flat || appearance == QORBannerSurfaceAppearance::editorial;
}

// Opacity of the white layer over the backdrop. The 0.68 is also what setupSubviews starts with,
// before an appearance has been applied.
double bannerBackdropTint(QORBannerSurfaceAppearance appearance) {
    return appearance == QORBannerSurfaceAppearance::frosted ? 0.72 : 0.68;
}

// Carries no request or trace id; the event bridge is handed the model alongside it.
QORError bannerMediaError() {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "bannerMedia";
    return QORError(QORErrorCode::unknown, std::move(context), std::string("Banner 广告素材加载失败"),
                    std::string("Banner 广告素材加载失败"), QORErrorDomain::render, QORErrorLevel::fatal,
                    QORErrorStage::render);
}

// Runs `body` with the view now on the main thread, or later there while the view still lives.
template <class Body>
bool bannerOffMain(QORBannerAdView& view, Body body) {
    // False tells the caller to do the work itself; true means it has been posted and the caller
    // must return at once. The posted body calls the same method again, which then gets false
    // here.
    if (platform::MainLoop::isMainThread()) return false;
    std::weak_ptr<QORBannerAdView> weak = std::static_pointer_cast<QORBannerAdView>(view.sharedFromThis());
    // The body outlives the caller's frame, so it must hold its arguments by value.
    platform::MainLoop::shared().post([weak, body = std::move(body)]() mutable {
        if (const auto self = weak.lock()) body(*self);
    });
    return true;
}

}  // namespace

QORBannerAdView::QORBannerAdView(const Rect& frame)
    : View(frame),
      materialBackdropView_(std::make_shared<QORVideoBackdropView>()),
      contentView_(std::make_shared<QORBannerContentView>()),
      closeButton_(std::make_shared<QORBannerCloseButton>()) {
    // No shared pointer owns the view during construction, so the callbacks set in there go
    // through lifetime_.guard and not through weakSelf.
    setupSubviews();
}

QORBannerAdView::~QORBannerAdView() = default;

std::weak_ptr<QORBannerAdView> QORBannerAdView::weakSelf() {
    return std::static_pointer_cast<QORBannerAdView>(sharedFromThis());
}

void QORBannerAdView::setupSubviews() {
    setBackgroundColor(Color::clear());
    materialBackdropView_->setAccessibilityIdentifier("qor_banner_material_backdrop");
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, 0.68));
    materialBackdropView_->layer().setCornerRadius(16);
    materialBackdropView_->setClipsToBounds(true);
    // A banner stays attached for as long as its page is open: a full-size blurred copy would be most of its heap.
    materialBackdropView_->setKeepsReducedBlur(true);

    closeButton_->setTitle(std::nullopt, ControlState::normal);
    closeButton_->setImage(Image::systemSymbol("xmark"), ControlState::normal);
    closeButton_->setTintColor(Color::white(0.6, 1));
    closeButton_->setAccessibilityIdentifier("qor_banner_close");
    closeButton_->setTitleColor(Color::white(0.6, 1), ControlState::normal);
    closeButton_->titleLabel().setFont(Font::system(18));
    closeButton_->setBackgroundColor(Color::clear());

    for (const auto& view :
         std::initializer_list<std::shared_ptr<View>>{materialBackdropView_, contentView_, closeButton_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(view);
    }
    // The 32 points are wished for, not required, so the limit against the header row can win: a
    // row of 40 still allows 32, a row of 30 leaves 22. The width follows the height and keeps the
    // disc round.
    auto closeDiscSide = closeButton_->heightAnchor().equalTo(32);
    closeDiscSide->setPriority(layoutPriority::defaultHigh);
    LayoutConstraint::activate({
        materialBackdropView_->topAnchor().equalTo(topAnchor()),
        materialBackdropView_->leadingAnchor().equalTo(leadingAnchor()),
        materialBackdropView_->trailingAnchor().equalTo(trailingAnchor()),
        materialBackdropView_->bottomAnchor().equalTo(bottomAnchor()),
        contentView_->topAnchor().equalTo(topAnchor()),
        contentView_->leadingAnchor().equalTo(leadingAnchor()),
        contentView_->trailingAnchor().equalTo(trailingAnchor()),
        contentView_->bottomAnchor().equalTo(bottomAnchor()),
        closeButton_->topAnchor().equalTo(topAnchor(), 4),
        closeButton_->trailingAnchor().equalTo(trailingAnchor(), -4),
        closeButton_->widthAnchor().equalTo(closeButton_->heightAnchor()),
        closeDiscSide,
        // On a media row lower than 40 points (a 50-point banner over its compliance strip) the disc shrinks to
        // stay within the row instead of reaching over the strip's text.
        closeButton_->heightAnchor().atMost(contentView_->headerRow().heightAnchor(), -8),
    });

    contentView_->onTapAd =
        lifetime_.guard(this, [](QORBannerAdView& view) { view.handleTap(QORAdClickSource::mainAsset); });
    contentView_->onTapCTA =
        lifetime_.guard(this, [](QORBannerAdView& view) { view.handleTap(QORAdClickSource::cta); });
    contentView_->onTapComplianceAction =
        lifetime_.guard(this, [](QORBannerAdView& view) { view.handleTap(QORAdClickSource::detail); });
    contentView_->onMraidClose = lifetime_.guard(this, [](QORBannerAdView& view) { view.handleMraidClose(); });

    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORBannerAdView& view, Control&) { view.onTapClose(); }));
    // The button overlaps the content, where a touch would count as a click on the ad, so it has
    // to lie on top.
    bringSubviewToFront(*closeButton_);
}

void QORBannerAdView::boundsSizeDidChange(Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    closeButton_->setNeedsLayout();
}

// ---- Height and surface -----------------------------------------------------------------------------------

double QORBannerAdView::resolvedBannerHeight() const {
    // The host's height comes first and is not held to the banner limits; those apply only to the
    // height a model asks for. With neither, the standard 320x50 height is used.
    if (presentationHeight_) return *presentationHeight_;
    if (model_) {
        return std::clamp(static_cast<double>(model_->bannerData.bannerSize.height), minimumBannerHeight,
                          maximumBannerHeight);
    }
    return static_cast<double>(QORBannerSize::banner320x50.height);
}

void QORBannerAdView::setPresentationHeight(std::optional<double> height) {
    // NaN, infinity or a height below the minimum is ignored and the former value stays. Null
    // passes and hands the choice back to the model.
    if (height && !(std::isfinite(*height) && *height >= minimumPresentationHeight)) return;
    presentationHeight_ = height;
    // The height taken so far has to be forgotten, or applyAdaptiveHeight would go on using it in
    // place of the new one.
    fixedBannerHeight_.reset();
    applyAdaptiveHeight();
}

void QORBannerAdView::applyAdaptiveHeight() {
    if (!model_) return;
    double height = resolvedBannerHeight();
    // The first height a bound banner takes is kept, so that a refresh does not make the host's
    // page jump: a banner that took 50 stays at 50 when the next model asks for 90. Only a new
    // host height or a teardown clears it.
    if (!fixedBannerHeight_) {
        fixedBannerHeight_ = height;
    } else {
        height = *fixedBannerHeight_;
    }
    // Before attach there is no constraint yet; the height is already remembered, and attach
    // builds the constraint from it.
    if (!adaptiveHeightConstraint_ || adaptiveHeightConstraint_->constant() == height) return;
    adaptiveHeightConstraint_->setConstant(height);
    // Weakly held throughout: the completion waits on the view's own layer.
    const auto weak = weakSelf();
    // The constraint has its new constant by now; laying out inside the animation block is what
    // turns the jump into a movement.
    ViewAnimator::animate(
        0.4, 0, SpringTiming{0.8, 0.5}, AnimationOptions::allowUserInteraction,
        [weak] {
            if (const auto self = weak.lock()) self->layoutIfNeeded();
        },
        [weak](bool) {
            platform::MainLoop::shared().post([weak] {
                const auto self = weak.lock();
                if (self && self->window()) self->window()->layoutIfNeeded();
            });
        });
}

void QORBannerAdView::setSurfaceAppearance(QORBannerSurfaceAppearance appearance) {
    surfaceAppearance_ = appearance;
    updateSurfaceAppearance();
}

void QORBannerAdView::updateSurfaceAppearance() {
    contentView_->setSurfaceAppearance(surfaceAppearance_);
    contentView_->applySurfaceAppearance();
    const bool editorial = surfaceAppearance_ == QORBannerSurfaceAppearance::editorial;
    closeButton_->setTintColor(editorial ? bannerEditorialCloseTint() : Color::white(0.6, 1));
    closeButton_->setBackgroundColor(editorial ? Color::white(1, 0.8) : Color::clear());
    materialBackdropView_->setHidden(bannerHidesBackdrop(surfaceAppearance_));
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, bannerBackdropTint(surfaceAppearance_)));
    if (bannerHidesBackdrop(surfaceAppearance_)) {
        materialBackdropView_->reset();
        return;
    }
    // A hidden look has reset the backdrop, so on the way back to a visible one it must be filled
    // from the model again.
    if (model_) updateMaterialBackdrop(*model_);
}

void QORBannerAdView::updateMaterialBackdrop(const QORBannerDisplayModel& model) {
    const auto& decision = model.displayModel.strategyDecision;
    // A strategy style other than the default goes without a backdrop in any surface appearance.
    // updateSurfaceAppearance may have just made it visible, hence the explicit hiding.
    if (decision && decision->displayStyle != QORSDKDisplayStyle::defaultStyle) {
        materialBackdropView_->reset();
        materialBackdropView_->setHidden(true);
        return;
    }
    // Shows the backdrop again if the model before this one had hidden it through its style.
    materialBackdropView_->setHidden(bannerHidesBackdrop(surfaceAppearance_));
    const std::string image = platform::text::trimmed(model.bannerData.imageURL);
    const auto video = QORBannerDisplayModelMapper::videoURL(model.rawBid);
    configureMaterialBackdrop(image, video ? video->absoluteString() : std::string());
}

void QORBannerAdView::configureMaterialBackdrop(const std::string& imageURL, const std::string& videoURL) {
    if (bannerHidesBackdrop(surfaceAppearance_)) return;
    materialBackdropView_->configure(imageURL, videoURL);
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, bannerBackdropTint(surfaceAppearance_)));
}

void QORBannerAdView::handleCarouselImageChanged(const std::string& url) {
    if (!model_) return;
    // The backdrop follows the carousel only where images are the creative. Video and HTML take
    // precedence over images, as in requiresMediaReadiness.
    if (QORBannerDisplayModelMapper::videoURL(model_->rawBid)) return;
    if (isSafeCreativeHTML(model_->rawBid->htmlMraid.value_or(""))) return;
    configureMaterialBackdrop(url, "");
}

// ---- Binding ----------------------------------------------------------------------------------------------

bool QORBannerAdView::requiresMediaReadiness(const QORBannerDisplayModel& model) {
    // True when something has to load before the ad can count as seen. A model with no video, no
    // accepted HTML and a blank image URL has nothing to wait for, so its exposure gate starts
    // open.
    if (QORBannerDisplayModelMapper::videoURL(model.rawBid)) return true;
    if (isSafeCreativeHTML(model.rawBid->htmlMraid.value_or(""))) return true;
    return !platform::text::trimmed(model.bannerData.imageURL).empty();
}

// Both bind and the refresh path call this before the content view binds its model, so that media
// which is ready at once still finds its handler.
void QORBannerAdView::installMediaHandlers() {
    const auto weak = weakSelf();
    contentView_->onMediaReadyForExposure = [weak] {
        if (const auto self = weak.lock()) self->handleMediaReadyForExposure();
    };
    contentView_->onMediaLoadFailed = [weak] {
        if (const auto self = weak.lock()) self->handleMediaLoadFailed();
    };
    contentView_->onCarouselImageChanged = [weak](const std::string& url) {
        if (const auto self = weak.lock()) self->handleCarouselImageChanged(url);
    };
}

// Unhooked on reuse so that a late signal from the old creative cannot open the gate of the next
// banner or hide it.
void QORBannerAdView::removeMediaHandlers() {
    contentView_->onMediaReadyForExposure = nullptr;
    contentView_->onMediaLoadFailed = nullptr;
    contentView_->onCarouselImageChanged = nullptr;
}

void QORBannerAdView::bind(const QORBannerDisplayModel& model, std::shared_ptr<QORBannerEventBridge> eventBridge,
                           QORAdActionHandler actionHandler, const QORExposureConfig& exposureConfig,
                           RefreshLoadAction refreshLoadAction) {
    // Everything is captured by copy, since the references passed in may be gone when the main
    // thread gets to it.
    if (bannerOffMain(*this, [model, eventBridge, actionHandler, exposureConfig,
                              refreshLoadAction](QORBannerAdView& view) mutable {
            view.bind(model, std::move(eventBridge), std::move(actionHandler), exposureConfig,
                      std::move(refreshLoadAction));
        })) {
        return;
    }
    // Besides clearing the old banner this takes the view out of its superview, so the host has to
    // place it again after a bind.
    prepareForReuse();
    // A bind called from within a running teardown is dropped: the call above did nothing, and
    // that teardown would go on to clear whatever was set here.
    if (isDestroying_) return;
    const auto& decision = model.displayModel.strategyDecision;
    // The strategy decision may change the host's exposure settings. Coordinator, visibility
    // calculator and tracker all get this resolved version, so they measure by the same rules.
    const QORExposureConfig effective =
        QORDisplayPolicyResolver::exposureConfig(exposureConfig, decision ? &*decision : nullptr);

    model_ = model;
    // A media failure hides the view, and a new bind is what brings it back.
    setHidden(false);
    eventBridge_ = std::move(eventBridge);
    actionHandler_ = std::move(actionHandler);
    exposureConfig_ = effective;
    refreshLoadAction_ = std::move(refreshLoadAction);
    // Binding also lifts the destroyed mark, without which attach and the window callbacks would
    // keep returning early.
    isDestroyed_ = false;

    updateMaterialBackdrop(model);
    // Has to come before the content view binds: closing the gate afterwards would wipe out a
    // ready signal that had already arrived.
    resetExposureGate(model);

    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "bannerAdView",
                              .traceId = QORTraceGenerator::makeTraceId(),
                              .requestId = QORTraceGenerator::makeRequestId(),
                              .startTime = platform::Clock::current()->now()};
    // The deduplicator and the throttle are new for each bind, so what an earlier banner reported
    // cannot suppress events of this one. A refresh keeps this coordinator.
    auto coordinator =
        std::make_shared<QORBannerReportCoordinator>(eventBridge_, effective, std::make_shared<QOREventDeduplicator>(),
                                                     std::make_shared<QORActionThrottle>(0.5), std::move(context));
    reportCoordinator_ = coordinator;
    coordinator->onBind(model);
    // If measurement cannot be attached the banner is not run: with the model cleared, activation,
    // taps and close return at once, and no tracker or refresh timer has been made yet.
    if (!coordinator->attachOpenMeasurement(sharedFromThis())) {
        model_.reset();
        reportCoordinator_.reset();
        return;
    }

    const auto weak = weakSelf();
    auto calculator =
        std::make_shared<QORVisibilityCalculator>(std::weak_ptr<View>(sharedFromThis()), effective.minimumAlpha);
    // The snapshot is taken synchronously on the main thread, because the view tree may be read
    // only there, whichever thread the tracker samples from. The view owns the tracker, so the
    // display callback holds the view weakly; a strong hold would keep both alive for good.
    exposureTracker_ = std::make_shared<QORExposureTracker>(
        effective, std::make_shared<QORExposureObserver>(),
        [calculator] { return platform::runOnMainSync([&] { return calculator->snapshot(); }); },
        [weak] {
            const auto self = weak.lock();
            if (self && self->model_ && self->reportCoordinator_) {
                self->reportCoordinator_->onDisplay(self->model_->displayModel);
            }
        });

    lifecycleController_ = std::make_shared<QORDisplayLifecycleController>(
        std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            const auto self = weak.lock();
            if (!self) return;
            self->handleLifecycleActiveChanged(active);
            // Still null if the callback fires during the start call below, as the refresh
            // controller is made only after it.
            if (!self->refreshController_) return;
            if (active) {
                self->refreshController_->resume();
            } else {
                self->refreshController_->pause();
            }
        });
    lifecycleController_->start(window() != nullptr, true);
    coordinator->attach(exposureTracker_, lifecycleController_->monitor());
    coordinator->onViewAttachmentChanged(window() != nullptr);

    refreshController_ = std::make_shared<QORBannerRefreshController>(
        platform::DispatchQueue::makeSerial("com.qor.banner.refresh"), [weak] {
            // Ticks come from the controller's own serial queue, while the state they touch
            // belongs to the main thread. The weak hold on both steps keeps a tick on its way from
            // prolonging the view's life.
            platform::MainLoop::shared().post([weak] {
                if (const auto self = weak.lock()) self->handleRefreshTick();
            });
        });

    installMediaHandlers();
    contentView_->bind(model);
    closeButton_->setHidden(!model.bannerData.showCloseButton);
    applyAdaptiveHeight();
    if (window() != nullptr) activateIfReady();
}

// Ends the present banner but leaves the view ready for another bind; the coordinator is told of a
// recycle, not of a destruction.
void QORBannerAdView::prepareForReuse() {
    if (bannerOffMain(*this, [](QORBannerAdView& view) { view.prepareForReuse(); })) return;
    if (isDestroying_) return;
    teardown(false);
}

void QORBannerAdView::destroy() {
    if (bannerOffMain(*this, [](QORBannerAdView& view) { view.destroy(); })) return;
    if (isDestroyed_) return;
    teardown(true);
}

void QORBannerAdView::removeHostConstraints() {
    LayoutConstraint::deactivate(hostConstraints_);
    hostConstraints_.clear();
    // The height constraint is part of the list above too; it is also reset so that
    // applyAdaptiveHeight finds none while the view has no container.
    if (adaptiveHeightConstraint_) adaptiveHeightConstraint_->setActive(false);
    adaptiveHeightConstraint_.reset();
}

void QORBannerAdView::teardown(bool destroying) {
    if (isDestroying_) return;
    // The superview may hold the last reference.
    const auto keep = sharedFromThis();
    // While this is set, the window change caused by removeFromSuperview is ignored in
    // didMoveToWindow, so no detach report follows the final one. It also stops a second teardown
    // started from a callback in here.
    isDestroying_ = true;
    if (destroying) isDestroyed_ = true;
    // The sources of events are stopped before the coordinator gets its last call, so that they do
    // not add to it afterwards.
    if (refreshController_) refreshController_->stop();
    if (exposureTracker_) exposureTracker_->stop();
    if (lifecycleController_) lifecycleController_->stop();
    if (reportCoordinator_) {
        if (destroying) {
            reportCoordinator_->onDestroyed();
        } else {
            reportCoordinator_->onRecycle();
        }
    }
    removeHostConstraints();
    removeFromSuperview();
    materialBackdropView_->reset();
    // On destruction the content view is disposed of; on reuse it loses its handlers first and is
    // then cleared for the next model.
    if (destroying) {
        contentView_->dispose();
    } else {
        removeMediaHandlers();
        contentView_->prepareForReuse();
    }
    model_.reset();
    eventBridge_.reset();
    actionHandler_.reset();
    reportCoordinator_.reset();
    exposureTracker_.reset();
    lifecycleController_.reset();
    refreshController_.reset();
    refreshLoadAction_ = nullptr;
    fixedBannerHeight_.reset();
    // With no model there is nothing to wait for. The next bind closes this again through
    // resetExposureGate if its creative has to load.
    mediaReadyForExposure_ = true;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
    // Cleared last, because the flag guards everything above. The destroyed mark, if set, stays
    // until the next bind.
    isDestroying_ = false;
}

// ---- Placement --------------------------------------------------------------------------------------------

void QORBannerAdView::attach(const std::shared_ptr<View>& container) {
    if (bannerOffMain(*this, [container](QORBannerAdView& view) { view.attach(container); })) return;
    if (isDestroyed_ || isDestroying_ || !container) return;
    // Attaching to the same container again builds no constraints but still reports and tries to
    // start.
    if (superview() != container.get()) {
        setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(sharedFromThis());
        // Constraints to a former container must go first, or the view would be tied to both.
        removeHostConstraints();
        // A banner bound earlier keeps the height it first took.
        const double height = fixedBannerHeight_.value_or(resolvedBannerHeight());
        adaptiveHeightConstraint_ = heightAnchor().equalTo(height);
        adaptiveHeightConstraint_->setPriority(layoutPriority::required);
        // The height is fixed by its own constraint, so the bottom edge is only kept from passing
        // the container's: a taller container leaves free space below the banner.
        hostConstraints_ = {
            topAnchor().equalTo(container->topAnchor()),
            leadingAnchor().equalTo(container->leadingAnchor()),
            trailingAnchor().equalTo(container->trailingAnchor()),
            bottomAnchor().atMost(container->bottomAnchor()),
            adaptiveHeightConstraint_,
        };
        LayoutConstraint::activate(hostConstraints_);
    }
    // If the container is in a window, didMoveToWindow may have made these same two calls during
    // addSubview, so both have to bear repetition.
    if (reportCoordinator_) reportCoordinator_->onAttached();
    activateIfReady();
}

// Pauses the banner without tearing it down: model and helpers stay, so a later attach can go on
// with them. The destroying flag is not set here, so didMoveToWindow may run the same stop, pause
// and report once more when the view leaves its window.
void QORBannerAdView::detach() {
    if (bannerOffMain(*this, [](QORBannerAdView& view) { view.detach(); })) return;
    if (isDestroyed_ || isDestroying_) return;
    const auto keep = sharedFromThis();
    if (exposureTracker_) exposureTracker_->stop();
    if (refreshController_) refreshController_->pause();
    if (reportCoordinator_) reportCoordinator_->onDetached();
    removeHostConstraints();
    removeFromSuperview();
}

void QORBannerAdView::didMoveToWindow() {
    View::didMoveToWindow();
    if (isDestroyed_ || isDestroying_) return;
    // Also covers a host that moves its whole page into or out of a window without calling attach
    // or detach.
    const bool inWindow = window() != nullptr;
    // The lifecycle controller hears of the window first, so that a change to active can reach the
    // exposure gate before activateIfReady tries it.
    if (lifecycleController_) lifecycleController_->setAttachedToWindow(inWindow);
    if (reportCoordinator_) reportCoordinator_->onViewAttachmentChanged(inWindow);
    if (inWindow) {
        if (reportCoordinator_) reportCoordinator_->onAttached();
        activateIfReady();
    } else {
        if (exposureTracker_) exposureTracker_->stop();
        if (refreshController_) refreshController_->pause();
        if (reportCoordinator_) reportCoordinator_->onDetached();
    }
}

void QORBannerAdView::setHostPageVisible(bool visible) {
    if (bannerOffMain(*this, [visible](QORBannerAdView& view) { view.setHostPageVisible(visible); })) return;
    if (isDestroyed_ || isDestroying_) return;
    if (lifecycleController_) lifecycleController_->setHostVisible(visible);
    if (reportCoordinator_) reportCoordinator_->onHostVisibilityChanged(visible);
    if (refreshController_) {
        if (visible) {
            refreshController_->resume();
        } else {
            refreshController_->pause();
        }
    }
}

void QORBannerAdView::activateIfReady() {
    // Reached from attach, from entering a window and after a refresh, so it may run several times
    // for one model. The hidden check keeps out a banner whose media failed.
    if (isDestroyed_ || isDestroying_ || isHidden() || !model_) return;
    if (exposureConfig_.autoStart) startExposureIfReady();
    // The timer needs both a load action from the host and a policy that is switched on in the
    // model.
    if (refreshLoadAction_ && refreshController_ && model_->refreshPolicy.isEnabled) {
        refreshController_->start(model_->refreshPolicy);
    }
}

// ---- Exposure gate ----------------------------------------------------------------------------------------

void QORBannerAdView::resetExposureGate(const QORBannerDisplayModel& model) {
    pendingExposureStart_ = false;
    mediaReadyForExposure_ = !requiresMediaReadiness(model);
    // A refresh brings a new ad under the same tracker, so what was measured for the old one must
    // not count towards it. On a bind the tracker does not exist yet.
    if (exposureTracker_) {
        exposureTracker_->stop();
        exposureTracker_->reset();
    }
}

void QORBannerAdView::startExposureIfReady() {
    if (!exposureConfig_.autoStart) return;
    // Example: the lifecycle turns active while the image is still loading, so the start is only
    // noted as pending; when the image arrives, handleMediaReadyForExposure opens the gate and
    // calls here again, and the tracker starts.
    if (mediaReadyForExposure_ && lifecycleActiveForExposure_) {
        pendingExposureStart_ = false;
        // The coordinator learns of the active state before the tracker can report a display.
        if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(true);
        if (exposureTracker_) exposureTracker_->start();
        return;
    }
    pendingExposureStart_ = true;
}

void QORBannerAdView::handleMediaReadyForExposure() {
    // Ignores repeated ready signals, and signals for a model whose gate was open from the start.
    if (mediaReadyForExposure_) return;
    mediaReadyForExposure_ = true;
    if (pendingExposureStart_ || window() != nullptr) startExposureIfReady();
}

void QORBannerAdView::handleLifecycleActiveChanged(bool active) {
    // Set first, because startExposureIfReady below reads it.
    lifecycleActiveForExposure_ = active;
    contentView_->htmlMraidView().setMraidViewable(active);
    contentView_->setImageCarouselHostVisible(active);
    contentView_->updateImageCarouselTimer();
    // Becoming active is reported by startExposureIfReady, and only once the media is ready too;
    // becoming inactive is reported here straight away.
    if (active) {
        startExposureIfReady();
    } else if (reportCoordinator_) {
        reportCoordinator_->onLifecycleActiveChanged(false);
    }
}

void QORBannerAdView::handleMediaLoadFailed() {
    // The view is hidden further down, so a second failure of the same creative ends here and the
    // host is told once.
    if (isDestroyed_ || isHidden() || !model_) return;
    // The host may let go of the view while it handles the failure call at the end.
    const auto keep = sharedFromThis();
    mediaReadyForExposure_ = false;
    pendingExposureStart_ = false;
    if (exposureTracker_) exposureTracker_->stop();
    if (refreshController_) refreshController_->stop();
    if (lifecycleController_) lifecycleController_->stop();
    contentView_->dispose();
    materialBackdropView_->reset();
    // Hiding also switches the banner off: activation, refresh ticks and refresh results all
    // return early until the next bind shows the view again.
    setHidden(true);
    // Comes last, when everything has been stopped, since the delegate may react by binding or
    // destroying this very view. The model has been kept until now because the call needs it.
    if (eventBridge_ && eventBridge_->delegate()) eventBridge_->notifyActionFailure(*model_, bannerMediaError());
}

// ---- Refresh ----------------------------------------------------------------------------------------------

void QORBannerAdView::handleRefreshTick() {
    if (isDestroyed_ || isDestroying_ || isHidden()) return;
    if (model_ && model_->displayModel.strategyDecision) {
        const QORAdLoadDecision& decision = *model_->displayModel.strategyDecision;
        // The check goes to the shared controller with the media site's id, so banners of the same
        // site are measured against one record and not one for each view.
        const QORFrequencyResult result = QORFrequencyController::shared()->checkAndRecordRefresh(
            decision.mediaSiteId, decision.frequencyPolicy, platform::Clock::current()->now());
        if (result.limited) {
            QORErrorContext context;
            context.module = QORErrorModule::sdk;
            context.operation = "bannerRefresh";
            // The ids come from the decision that brought the present banner, so the error can be
            // traced to that load.
            context.requestId = decision.requestContext.requestId;
            context.traceId = decision.requestContext.traceId;
            const QORError error(
                QORErrorCode::strategyFrequencyLimited, std::move(context), std::string("策略频控命中"),
                "strategy frequency limited reason=" + result.reason + " mediaSiteId=" + decision.mediaSiteId,
                QORErrorDomain::sdk, QORErrorLevel::error, QORErrorStage::strategyFrequencyLimited);
            QORStrategyDiagnostics::shared().recordError(decision.mediaSiteId, QORAdType::banner, error);
            // A limited refresh is reported as a failed one. The banner on screen stays, and as no
            // load has begun there is no in-flight mark to take back.
            if (reportCoordinator_) reportCoordinator_->onRefreshFailed(error);
            return;
        }
    }
    // Marks a load as running and refuses while one is, so ticks that come faster than answers do
    // not pile up loads.
    if (!refreshController_ || !refreshController_->beginLoadIfNeeded()) return;
    if (!refreshLoadAction_) {
        // The mark was set by the check above; left in place it would block later refreshes.
        refreshController_->endLoad();
        return;
    }
    const auto weak = weakSelf();
    // The view is held weakly while the load runs, so a slow load does not keep a dropped view
    // alive. Once the result is there it is held strongly, for the short wait until the main loop
    // handles it.
    refreshLoadAction_([weak](RefreshResult result) {
        const auto self = weak.lock();
        if (!self) return;
        platform::MainLoop::shared().post(
            [self, result = std::move(result)]() mutable { self->handleRefreshResult(std::move(result)); });
    });
}

void QORBannerAdView::handleRefreshResult(RefreshResult result) {
    // The in-flight mark goes first: a result dropped below must not block every later refresh.
    if (refreshController_) refreshController_->endLoad();
    if (isDestroyed_ || isDestroying_ || isHidden()) return;
    // A failed refresh leaves the present banner and its model untouched.
    if (!result) {
        if (reportCoordinator_) reportCoordinator_->onRefreshFailed(result.error());
        return;
    }
    const QORBannerDisplayModel& model = *result;
    model_ = model;
    updateMaterialBackdrop(model);
    // Same order as in bind: gate first, then handlers, then content, so that media which is ready
    // at once is not missed.
    resetExposureGate(model);
    installMediaHandlers();
    contentView_->bind(model);
    closeButton_->setHidden(!model.bannerData.showCloseButton);
    applyAdaptiveHeight();
    if (reportCoordinator_) {
        // The coordinator has to know the new model before measurement is attached for it, just as
        // onBind comes first in bind.
        reportCoordinator_->onRefreshSucceeded(model);
        if (!reportCoordinator_->attachOpenMeasurement(sharedFromThis())) {
            model_.reset();
            return;
        }
        // A refresh does not move the view, so no window change will report the new model as
        // attached; it is done by hand here.
        reportCoordinator_->onAttached();
    }
    activateIfReady();
}

// ---- Taps and close ---------------------------------------------------------------------------------------

void QORBannerAdView::handleTap(QORAdClickSource source) {
    if (!model_ || !actionHandler_) return;
    // The click point is the middle of the content in this view's coordinates, not the place that
    // was touched: content of 320x50 at the origin gives (160, 25) for every source.
    const Rect content = contentView_->bounds();
    const Point centre = contentView_->convertPointTo(
        Point{content.origin.x + content.size.width / 2, content.origin.y + content.size.height / 2}, this);
    // Click events go through the coordinator while there is one, and straight to the host's
    // bridge otherwise.
    std::shared_ptr<QORAdEventSink> sink = reportCoordinator_;
    if (!sink) sink = eventBridge_;
    actionHandler_->handleClick(model_->displayModel, centre, source, std::move(sink));
}

void QORBannerAdView::onTapClose() {
    if (isDestroyed_ || isDestroying_ || !model_ || !reportCoordinator_) return;
    // The coordinator decides whether the close takes effect; on false the banner stays where it
    // is. Closing only detaches, so the model is kept and releasing it is left to prepareForReuse
    // or destroy.
    if (reportCoordinator_->onClose(model_->displayModel)) detach();
}

// A close asked for by the creative itself takes the same path as the button, with the same checks
// and the same report.
void QORBannerAdView::handleMraidClose() { onTapClose(); }

}  // namespace qor
