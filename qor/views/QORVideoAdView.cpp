/*
 * Shows one video ad: the clip with its poster and backdrop, an information panel, and the close,
 * mute and skip controls. The view tree and its callbacks are set up once at construction, while
 * each bind first clears the previous ad and then creates a new report coordinator, exposure
 * tracker and lifecycle monitor. Player events go to the coordinator for reporting, and the
 * coordinator calls back to play or pause. Exposure sampling is held until the player reports that
 * the clip is ready or started. Clicks go to the action handler, with the coordinator as their
 * event sink. The view has to be owned by a shared pointer before it is bound.
 */
#include "qor/views/QORVideoAdView.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoEventBridge.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/video/QORVideoReportCoordinator.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdLogPanelView.h"
#include "qor/views/QORAdSkipButton.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORVideoCloseButton.h"
#include "qor/views/QORVideoPosterView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

// Keeps the text shown to users apart from the one for debugging, and files both under the request
// domain and stage.
QORError videoRequestError(QORErrorCode code, const char* operation, const char* userText, const char* debugText) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    return QORError(code, std::move(context), std::string(userText), std::string(debugText), QORErrorDomain::request,
                    QORErrorLevel::error, QORErrorStage::request);
}

QORError missingVideoAssetError() {
    return videoRequestError(QORErrorCode::invalidResponseFormat, "videoMissingRequiredAsset", "响应结构异常",
                             "video ad requires a non-empty video asset");
}

// Returns the first candidate that still has text after trimming, in its trimmed form, or an empty
// string when none has. Given "  " and " a.png " it returns "a.png". The pointers are dereferenced
// unchecked and must not be null.
std::string firstNonBlank(std::initializer_list<const std::string*> candidates) {
    for (const std::string* candidate : candidates) {
        std::string text = platform::text::trimmed(*candidate);
        if (!text.empty()) return text;
    }
    return {};
}

// Only web videos are played or read; any other scheme counts as a URL that does not parse. Blanks around the
// text are no part of it, as for the data that decided the ad is playable.
std::optional<platform::URL> playableVideoURL(std::string_view text) {
    auto url = platform::URL::parse(platform::text::trimmedView(text));
    if (!url) return std::nullopt;
    const std::string scheme = platform::text::lowercased(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

}  // namespace

QORVideoAdView::QORVideoAdView(const Rect& frame)
    : View(frame),
      backdropView_(std::make_shared<QORVideoBackdropView>()),
      playerView_(std::make_shared<QORVideoPlayerView>()),
      posterView_(std::make_shared<QORVideoPosterView>()),
      contentGlassView_(std::make_shared<View>()),
      iconView_(std::make_shared<QORAdImageView>()),
      iconPlaceholderLabel_(std::make_shared<Label>()),
      titleLabel_(std::make_shared<Label>()),
      descLabel_(std::make_shared<Label>()),
      complianceView_(std::make_shared<QORAdComplianceInfoView>()),
      ctaButton_(std::make_shared<Button>()),
      skipButton_(std::make_shared<QORAdSkipButton>()),
      muteButton_(std::make_shared<QORVideoMuteButton>()),
      closeButton_(std::make_shared<QORVideoCloseButton>()),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      logPanelView_(std::make_shared<QORAdLogPanelView>()) {
    setupViews();
}

// The recognizers hold this view as a plain delegate pointer and may be kept alive by others, so
// it is cleared first. Nothing prepareForReuse calls may ask for a shared pointer to this view,
// because none can be made any more during destruction.
QORVideoAdView::~QORVideoAdView() {
    for (auto& recognizer : gestureRecognizers()) recognizer->setDelegate(nullptr);
    prepareForReuse();
}

// For callbacks stored in objects this view owns, where a strong pointer would keep the view alive
// in a cycle. It works only once a shared pointer owns the view, so not from the constructor.
std::weak_ptr<QORVideoAdView> QORVideoAdView::weakSelf() {
    return std::static_pointer_cast<QORVideoAdView>(sharedFromThis());
}

// Creates the view, pins it to all four edges of the container and binds it. The view is returned
// even when the bind gave up, in which case it has no coordinator.
std::shared_ptr<QORVideoAdView> QORVideoAdView::show(View& container, const QORVideoAdData& model,
                                                     std::shared_ptr<QORVideoEventBridge> eventBridge,
                                                     std::optional<QORAdActionHandler> actionHandler,
                                                     const QORExposureConfig& exposureConfig, bool fullBleed) {
    auto view = std::make_shared<QORVideoAdView>();
    if (fullBleed) view->applyFullBleedAppearance();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Added before bind so that bind, which asks whether the view has a window, sees the real
    // answer.
    container.addSubview(view);
    LayoutConstraint::activate({
        view->topAnchor().equalTo(container.topAnchor()),
        view->leadingAnchor().equalTo(container.leadingAnchor()),
        view->trailingAnchor().equalTo(container.trailingAnchor()),
        view->bottomAnchor().equalTo(container.bottomAnchor()),
    });
    view->bind(model, std::move(eventBridge), std::move(actionHandler), exposureConfig);
    if (view->reportCoordinator_) view->reportCoordinator_->onHostVisibilityChanged(true);
    // This looks at the caller's own setting, while bind acts on the one resolved with the
    // strategy. Before the media is ready the call just leaves a note to start later.
    if (exposureConfig.autoStart) view->startExposureTrackingIfNeeded();
    return view;
}

// The order of the builders is the stacking order and also a dependency: the corner tag and the
// log panel hang from the top of the information panel, so that panel must be built before them.
// The minimum height of 300 has priority 750 and gives way when the host pins the view to
// something shorter.
void QORVideoAdView::setupViews() {
    setBackgroundColor(Color::clear());
    layer().setCornerRadius(16);
    setClipsToBounds(true);

    // Back to front; the constraints are activated together once the whole tree stands.
    ConstraintList constraints{withPriority(heightAnchor().atLeast(300), 750)};
    buildMediaArea(constraints);
    buildInfoPanel(constraints);
    buildTopControls(constraints);
    buildCornerAdTag(constraints);
    buildLogPanel(constraints);
    LayoutConstraint::activate(constraints);
    connectControls();
    connectPlayerEvents();
}

// The backdrop covers the whole view, while the player's place is left to clipFrame_, which can
// shape it to the clip.
void QORVideoAdView::buildMediaArea(ConstraintList& constraints) {
    backdropView_->setAccessibilityIdentifier("qor_video_backdrop");
    playerView_->setAccessibilityIdentifier("qor_video_player");
    posterView_->setAccessibilityIdentifier("qor_video_poster");
    addConstrainedSubviews(*this, {backdropView_, playerView_, posterView_});
    constraints.insert(constraints.end(), {
                                              backdropView_->topAnchor().equalTo(topAnchor()),
                                              backdropView_->leadingAnchor().equalTo(leadingAnchor()),
                                              backdropView_->trailingAnchor().equalTo(trailingAnchor()),
                                              backdropView_->bottomAnchor().equalTo(bottomAnchor()),
                                          });
    clipFrame_.build(*this, *playerView_, constraints);
    // The poster stands where the clip will.
    constraints.insert(constraints.end(), {
                                              posterView_->topAnchor().equalTo(playerView_->topAnchor()),
                                              posterView_->leadingAnchor().equalTo(playerView_->leadingAnchor()),
                                              posterView_->trailingAnchor().equalTo(playerView_->trailingAnchor()),
                                              posterView_->bottomAnchor().equalTo(playerView_->bottomAnchor()),
                                          });
}

// The white panel at the bottom: the icon, title and description, the compliance line and the call to action.
void QORVideoAdView::buildInfoPanel(ConstraintList& constraints) {
    contentGlassView_->setAccessibilityIdentifier("qor_video_content_panel");
    // Touches on the white area pass through the panel to the view behind it, where they count as
    // taps on the ad.
    contentGlassView_->setUserInteractionEnabled(false);
    // Opaque: the video's own lines and colours ran through the texts of a translucent panel.
    contentGlassView_->setBackgroundColor(Color::white());
    contentGlassView_->layer().setCornerRadius(16);
    contentGlassView_->setClipsToBounds(true);

    iconView_->setContentMode(ContentMode::scaleAspectFill);
    // Half of the 34-point side set below, which makes the icon a disc.
    iconView_->layer().setCornerRadius(17);
    iconView_->setClipsToBounds(true);
    iconView_->setBackgroundColor(Color::rgb(1.0, 0.92, 0.95));
    iconPlaceholderLabel_->setText("");
    iconPlaceholderLabel_->setTextColor(Color::rgb(1.0, 0.23, 0.45));
    iconPlaceholderLabel_->setFont(Font::system(10, Font::Weight::semibold));
    iconPlaceholderLabel_->setTextAlignment(TextAlignment::center);

    titleLabel_->setNumberOfLines(1);
    titleLabel_->setFont(Font::system(16, Font::Weight::semibold));
    titleLabel_->setTextColor(QORAdUIStyle::titleTextColor());
    descLabel_->setNumberOfLines(1);
    descLabel_->setFont(Font::system(12));
    // The caption grey reads at 3.2 : 1 on the panel's white, too faint for 12-point text.
    descLabel_->setTextColor(QORAdUIStyle::bodyTextColor());
    complianceView_->setAccessibilityIdentifier("qor_video_compliance");

    QORAdUIStyle::applyPrimaryCTAStyle(*ctaButton_, 17);
    ctaButton_->titleLabel().setFont(Font::system(13, Font::Weight::semibold));
    ctaButton_->setContentEdgeInsets(EdgeInsets{7, 12, 7, 12});
    ctaButton_->setAccessibilityIdentifier("qor_video_cta");

    // The panel's views lie over the video as its siblings; the panel only draws the white under them.
    addConstrainedSubviews(*this, {contentGlassView_, iconView_, titleLabel_, descLabel_, complianceView_, ctaButton_});
    addConstrainedSubviews(*iconView_, {iconPlaceholderLabel_});

    auto& safe = safeAreaLayoutGuide();
    auto& panel = *contentGlassView_;
    // Both heights are kept because setComplianceVisible changes them. They start in the state
    // without a compliance line: a panel of 64 and a line of 0.
    contentGlassHeightConstraint_ = panel.heightAnchor().equalTo(64);
    complianceHeightConstraint_ = complianceView_->heightAnchor().equalTo(0);
    // Two pairs of alternatives for the title, one for its leading edge and one for its vertical
    // place. With an icon the title starts 12 + 34 + 8 = 54 points into the panel, without one at
    // 12. Just one of each pair goes into the list below; activating both would contradict, and
    // placePanelTexts does the switching.
    titleBesideIconConstraint_ = titleLabel_->leadingAnchor().equalTo(iconView_->trailingAnchor(), 8);
    titleAtPanelLeadingConstraint_ = titleLabel_->leadingAnchor().equalTo(panel.leadingAnchor(), 12);
    titleAtPanelTopConstraint_ = titleLabel_->topAnchor().equalTo(panel.topAnchor(), 11);
    titleCentredInPanelConstraint_ = titleLabel_->centerYAnchor().equalTo(panel.centerYAnchor());
    constraints.insert(constraints.end(),
                       {
                           panel.leadingAnchor().equalTo(safe.leadingAnchor(), 14),
                           panel.trailingAnchor().equalTo(safe.trailingAnchor(), -14),
                           panel.bottomAnchor().equalTo(safe.bottomAnchor(), -16),
                           contentGlassHeightConstraint_,
                           iconView_->leadingAnchor().equalTo(panel.leadingAnchor(), 12),
                           iconView_->centerYAnchor().equalTo(panel.centerYAnchor()),
                           iconView_->widthAnchor().equalTo(34),
                           iconView_->heightAnchor().equalTo(34),
                           iconPlaceholderLabel_->centerXAnchor().equalTo(iconView_->centerXAnchor()),
                           iconPlaceholderLabel_->centerYAnchor().equalTo(iconView_->centerYAnchor()),
                           iconPlaceholderLabel_->leadingAnchor().atLeast(iconView_->leadingAnchor(), 2),
                           iconPlaceholderLabel_->trailingAnchor().atMost(iconView_->trailingAnchor(), -2),
                           titleAtPanelTopConstraint_,
                           titleBesideIconConstraint_,
                           titleLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -8),
                           descLabel_->topAnchor().equalTo(titleLabel_->bottomAnchor(), 2),
                           descLabel_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                           descLabel_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
                           descLabel_->bottomAnchor().atMost(panel.bottomAnchor(), -10),
                           complianceView_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                           complianceView_->trailingAnchor().equalTo(ctaButton_->trailingAnchor()),
                           complianceView_->topAnchor().equalTo(descLabel_->bottomAnchor(), 5),
                           complianceHeightConstraint_,
                           complianceView_->bottomAnchor().atMost(panel.bottomAnchor(), -8),
                           ctaButton_->trailingAnchor().equalTo(panel.trailingAnchor(), -12),
                           ctaButton_->centerYAnchor().equalTo(panel.centerYAnchor()),
                           ctaButton_->widthAnchor().equalTo(86),
                           ctaButton_->heightAnchor().equalTo(34),
                       });
}

// Close and mute at the top leading corner, skip at the trailing one.
void QORVideoAdView::buildTopControls(ConstraintList& constraints) {
    skipButton_->setAccessibilityIdentifier("qor_video_skip");
    muteButton_->setAccessibilityIdentifier("qor_video_mute");
    closeButton_->setAccessibilityIdentifier("qor_video_close");
    muteButton_->setUseCompactIconStyle(true);
    addConstrainedSubviews(*this, {skipButton_, muteButton_, closeButton_});

    auto& safe = safeAreaLayoutGuide();
    // Everything is measured from the safe area, not the view's edges, so the controls keep clear
    // of its insets in a full-screen ad. The mute button starts at 12 + 32 + 8 = 52 points.
    constraints.insert(constraints.end(),
                       {
                           closeButton_->topAnchor().equalTo(safe.topAnchor(), 12),
                           closeButton_->leadingAnchor().equalTo(safe.leadingAnchor(), 12),
                           closeButton_->widthAnchor().equalTo(32),
                           closeButton_->heightAnchor().equalTo(32),
                           muteButton_->leadingAnchor().equalTo(closeButton_->trailingAnchor(), 8),
                           muteButton_->centerYAnchor().equalTo(closeButton_->centerYAnchor()),
                           muteButton_->widthAnchor().equalTo(32),
                           muteButton_->heightAnchor().equalTo(32),
                           skipButton_->trailingAnchor().equalTo(safe.trailingAnchor(), -12),
                           skipButton_->topAnchor().equalTo(safe.topAnchor(), 12),
                           // At least 72 wide and as wide as its countdown ("5s 后跳过" needs more at 14 points).
                           skipButton_->widthAnchor().atLeast(72),
                           skipButton_->heightAnchor().equalTo(36),
                       });
}

// The tag hangs from the panel's top and rises with it. It ends 16 + 64 + 8 = 88 points above the
// safe area's bottom, or 16 + 104 + 8 = 128 when the compliance line is shown.
void QORVideoAdView::buildCornerAdTag(ConstraintList& constraints) {
    cornerAdTagView_->configureCornerBadge();
    addConstrainedSubviews(*this, {cornerAdTagView_});
    constraints.insert(constraints.end(),
                       {
                           cornerAdTagView_->trailingAnchor().equalTo(safeAreaLayoutGuide().trailingAnchor(), -20),
                           cornerAdTagView_->bottomAnchor().equalTo(contentGlassView_->topAnchor(), -8),
                           cornerAdTagView_->widthAnchor().equalTo(32),
                           cornerAdTagView_->heightAnchor().equalTo(18),
                       });
}

// No height is set here, so the log panel's height comes from the panel itself; it grows upwards
// from its fixed bottom edge.
void QORVideoAdView::buildLogPanel(ConstraintList& constraints) {
    addConstrainedSubviews(*this, {logPanelView_});
    constraints.insert(constraints.end(), {
                                              logPanelView_->leadingAnchor().equalTo(leadingAnchor(), 14),
                                              logPanelView_->trailingAnchor().equalTo(trailingAnchor(), -14),
                                              logPanelView_->bottomAnchor().equalTo(contentGlassView_->topAnchor(), -8),
                                          });
}

// Runs during construction, when no shared pointer to the view exists yet, so the handlers are
// tied to lifetime_ instead. A strong capture would also form a cycle, since the view owns these
// controls.
void QORVideoAdView::connectControls() {
    auto tap = std::make_shared<TapGestureRecognizer>(lifetime_.guard(
        this,
        [](QORVideoAdView& view, GestureRecognizer& recognizer) { view.onTapMainAsset(recognizer.location(&view)); }));
    // Makes gestureRecognizerShouldReceive decide which touches this recognizer gets; without it a
    // press on a button could count as a tap on the ad too.
    tap->setDelegate(this);
    addGestureRecognizer(std::move(tap));
    ctaButton_->addTarget(ControlEvent::touchUpInside,
                          lifetime_.guard(this, [](QORVideoAdView& view, Control&) { view.onTapCTA(); }));
    ctaButton_->addTarget(ControlEvent::touchDown, lifetime_.guard(this, [](QORVideoAdView& view, Control&) {
        view.ctaButton_->setAlpha(0.92);
    }));
    // Each way a press can end has to restore the alpha, or the button would stay dimmed. For
    // touchUpInside this handler runs in addition to the click handler above.
    for (const ControlEvent release : {ControlEvent::touchDragExit, ControlEvent::touchUpInside,
                                       ControlEvent::touchUpOutside, ControlEvent::touchCancel}) {
        ctaButton_->addTarget(
            release, lifetime_.guard(this, [](QORVideoAdView& view, Control&) { view.ctaButton_->setAlpha(1); }));
    }
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORVideoAdView& view, Control&) { view.onTapClose(); }));
    muteButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](QORVideoAdView& view, Control&) { view.onTapMute(); }));
    skipButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](QORVideoAdView& view, Control&) { view.onTapSkip(); }));
    // The log panel was added last and ends at the same height above the information panel, so it
    // would otherwise cover the tag where they overlap.
    bringSubviewToFront(*cornerAdTagView_);
}

// These handlers are set once and serve every ad bound later. They check reportCoordinator_ each
// time because it is null between ads and after a bind that gave up.
void QORVideoAdView::connectPlayerEvents() {
    playerView_->onReadyToPlay = lifetime_.guard(this, [](QORVideoAdView& view) {
        if (view.reportCoordinator_) view.reportCoordinator_->onPlaybackReady();
        // The clip's size is read from the player here, once it reports ready, to give the frame
        // its shape.
        view.fitClipFrame();
        view.markMediaReady();
    });
    playerView_->onPlayStarted = lifetime_.guard(this, [](QORVideoAdView& view) {
        view.didStartPlayback_ = true;
        view.posterView_->setHidden(true);
        // Covers a start that comes without a ready event before it. When ready came first, this
        // call does nothing.
        view.markMediaReady();
        if (!view.reportCoordinator_) return;
        view.reportCoordinator_->onPlaybackStart();
        // Set at the start of playback, so a clip that never started is not resumed just because
        // the view becomes visible again.
        view.reportCoordinator_->setResumeEnabled(view.model_ && view.model_->playbackConfig.resumeWhenVisible);
    });
    playerView_->onPlayPaused = lifetime_.guard(this, [](QORVideoAdView& view) {
        if (view.reportCoordinator_) view.reportCoordinator_->onPlaybackPaused();
    });
    playerView_->onPlayCompleted = lifetime_.guard(this, [](QORVideoAdView& view) {
        if (view.reportCoordinator_) view.reportCoordinator_->onPlaybackCompleted();
        if (view.onPlaybackEnded) {
            // Called through a copy, because the receiver may rebind or recycle the view. That
            // clears onPlaybackEnded, which would destroy the function while it is still running.
            const auto ended = view.onPlaybackEnded;
            ended();
        }
    });
    playerView_->onPlaybackProgress = lifetime_.guard(this, [](QORVideoAdView& view, double elapsed, double duration) {
        // The elapsed time goes in first so that the button redrawn on the next line shows the new
        // countdown.
        view.skipOffsetController_.recordElapsed(elapsed);
        view.updateSkipButton();
        if (view.onPlaybackProgress) view.onPlaybackProgress(elapsed, duration);
    });
    playerView_->onVASTTrackingEvent = lifetime_.guard(this, [](QORVideoAdView& view, QORVideoEvent event) {
        if (view.reportCoordinator_) view.reportCoordinator_->onVideoTrackingEvent(event);
    });
    playerView_->onFailed = lifetime_.guard(this, [](QORVideoAdView& view, const QORError& error) {
        // The failure is reported before playback is released. Model and coordinator stay, so
        // closing the failed ad is still reported.
        if (view.reportCoordinator_) view.reportCoordinator_->onPlaybackFailed(error);
        view.releasePlayback();
    });
}

// Has to run again whenever the clip's size or the gravity changes. An empty size, also passed by
// prepareForReuse, means that there is no shape to keep.
void QORVideoAdView::fitClipFrame() {
    // A full-screen or immersive clip fills the view; only a fitted one is hung in its own shape.
    const bool fitted = playerView_->videoGravity() == platform::media::VideoGravity::resizeAspect;
    clipFrame_.fitClip(fitted ? playerView_->presentationSize() : platform::ui::Size{});
}

// Lets exposure sampling begin, once per bind. It starts now if someone asked too early or if the
// configuration starts by itself; otherwise it waits for an explicit call.
void QORVideoAdView::markMediaReady() {
    if (mediaReadyForExposure_) return;
    mediaReadyForExposure_ = true;
    if (pendingExposureStart_ || exposureConfig_.autoStart) startExposureTrackingIfNeeded();
}

// Showing the line adds 40 points to the panel, 64 to 104, which holds the 34-point line and the
// 5-point gap above it. The texts are placed last because their position depends on whether the
// line is hidden.
void QORVideoAdView::setComplianceVisible(bool visible) {
    complianceView_->setHidden(!visible);
    complianceHeightConstraint_->setConstant(visible ? 34 : 0);
    contentGlassHeightConstraint_->setConstant(visible ? 104 : 64);
    placePanelTexts();
}

// Works from the current description, compliance line and icon, so it must be called again after a
// change to one of them. A lone title without an icon ends up centred vertically and 12 points
// from the panel's edge.
void QORVideoAdView::placePanelTexts() {
    // A title with nothing under it sits in the middle of the panel, not above an empty half.
    const bool alone = platform::text::trimmed(descLabel_->text()).empty() && complianceView_->isHidden();
    // Deactivate first so the two never hold together.
    (alone ? titleAtPanelTopConstraint_ : titleCentredInPanelConstraint_)->setActive(false);
    (alone ? titleCentredInPanelConstraint_ : titleAtPanelTopConstraint_)->setActive(true);
    // No empty disc where an ad has no picture for its icon: the texts move into its place.
    const bool hasIcon = !iconView_->isHidden();
    (hasIcon ? titleAtPanelLeadingConstraint_ : titleBesideIconConstraint_)->setActive(false);
    (hasIcon ? titleBesideIconConstraint_ : titleAtPanelLeadingConstraint_)->setActive(true);
}

// Replaces whatever was bound before. The model must not be a reference into this view's own
// model_, which the first step empties, and its displayModel and rawBid are dereferenced
// unchecked. Playback callbacks have to be set after this call, since that same first step clears
// them.
void QORVideoAdView::bind(const QORVideoAdData& model, std::shared_ptr<QORVideoEventBridge> eventBridge,
                          std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig,
                          ExposureGate exposureGate) {
    prepareForReuse();
    const auto& decision = model.displayModel->strategyDecision;
    // The ad's strategy decision may change the caller's exposure settings. From here on the
    // resolved settings apply; without a decision a null pointer is passed.
    const QORExposureConfig resolved =
        QORDisplayPolicyResolver::exposureConfig(exposureConfig, decision ? &*decision : nullptr);
    model_ = model;
    skipOffsetController_.configure(model.skipAfterSeconds);
    // Copied, not moved, because the coordinator takes the parameter below and handleClick falls
    // back to this member.
    eventBridge_ = eventBridge;
    actionHandler_ = std::move(actionHandler);
    exposureConfig_ = resolved;
    // prepareForReuse has just set this to true. It must be lowered again, or sampling would start
    // before the new clip is ready.
    mediaReadyForExposure_ = false;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
    muteButton_->setMuted(model.playbackConfig.initialMuted);
    const std::string videoURL = platform::text::trimmed(model.videoAsset.url);

    // The deduplicator and the throttle are new for each bind, so events of the previous ad cannot
    // suppress those of this one.
    auto coordinator = std::make_shared<QORVideoReportCoordinator>(
        std::move(eventBridge), resolved, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), std::move(exposureGate),
        QORRequestContext::make(QORErrorModule::sdk, "videoAdView"));
    reportCoordinator_ = coordinator;
    coordinator->onBind(model);
    // An ad without a video ends here, after the coordinator knows the model it is reporting on.
    // The coordinator is recycled by hand because the member is dropped, and prepareForReuse could
    // no longer reach it. The texts stay empty and the view stays where it is.
    if (videoURL.empty()) {
        coordinator->onPlaybackFailed(missingVideoAssetError());
        coordinator->onRecycle();
        model_.reset();
        reportCoordinator_.reset();
        return;
    }
    // When this returns false the bind ends with no failure reported from here. Without a model
    // later taps do nothing, and without a coordinator closing goes through onClosedWithoutReport.
    if (!coordinator->attachOpenMeasurement(sharedFromThis())) {
        model_.reset();
        reportCoordinator_.reset();
        return;
    }

    const auto weak = weakSelf();
    auto calculator = std::make_shared<QORVisibilityCalculator>(weak, resolved.minimumAlpha);
    // The snapshot is taken on the main thread, whichever thread the sampling runs on, because it
    // reads the view tree. On exposure the display is reported first, and then playback is
    // requested if autoplay was waiting for it.
    exposureTracker_ = std::make_shared<QORExposureTracker>(
        resolved, std::make_shared<QORExposureObserver>(),
        [calculator] { return runOnMainSync([&] { return calculator->snapshot(); }); },
        [weak] {
            const auto view = weak.lock();
            // The view may have been recycled between the sampling and this callback, in which
            // case there is nothing left to report.
            if (!view || !view->model_) return;
            const auto coordinator = view->reportCoordinator_;
            if (coordinator) coordinator->onDisplay(view->model_->displayModel);
            const auto& playback = view->model_->playbackConfig;
            if (coordinator && playback.autoplayEnabled && playback.autoplayRequiresExposure) {
                coordinator->requestAutoPlayIfPossible();
            }
        });
    // Binding starts nothing by itself: sampling waits for the media (below).
    exposureTracker_->stop();
    lifecycleMonitor_ =
        std::make_shared<QORDisplayLifecycleMonitor>(std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            const auto view = weak.lock();
            if (!view) return;
            // The raw state is remembered even while the media is not ready. The coordinator hears
            // inactive until then, and startExposureTrackingIfNeeded passes on the remembered
            // value later.
            view->lifecycleActiveForExposure_ = active;
            if (view->reportCoordinator_) {
                view->reportCoordinator_->onLifecycleActiveChanged(active && view->mediaReadyForExposure_);
            }
        });
    // Attached before the monitor is started below, so that a state it reports finds the
    // coordinator already connected.
    coordinator->attach(exposureTracker_, lifecycleMonitor_, [weak](bool active) {
        if (const auto view = weak.lock()) view->handlePlaybackActiveChanged(active);
    });
    // A view added to its window before the bind, as show may do, had no coordinator when
    // didMoveToWindow ran, so the current state is told here.
    coordinator->onViewAttachmentChanged(window() != nullptr);
    // Without its app subscription a resign-active would never pause the video.
    lifecycleMonitor_->start();

    titleLabel_->setText(model.title);
    descLabel_->setText(model.descriptionText);
    placePanelTexts();
    ctaButton_->setTitle(model.callToAction, ControlState::normal);
    complianceView_->bind(model.rawBid, model.callToAction, true, false);
    // The compliance view has just decided whether it has anything to show. Its hidden state is
    // read back to set the matching heights.
    setComplianceVisible(!complianceView_->isHidden());
    // A click from the compliance line carries no point and is marked as coming from the details.
    complianceView_->onTapAction = [weak] {
        if (const auto view = weak.lock()) view->handleClick(std::nullopt, QORAdClickSource::detail);
    };

    const auto& native = model.displayModel->nativeData;
    const std::string logo = model.rawBid->logo.value_or("");
    // Falls back step by step from the ad's own icon to its poster. An ad with nothing but a
    // poster therefore shows that poster in the icon disc.
    const std::string iconURL =
        firstNonBlank({&model.iconURL, &logo, &native.iconURL, &native.mainImageURL, &model.posterURL});
    iconPlaceholderLabel_->setHidden(!iconURL.empty());
    iconView_->setHidden(iconURL.empty());
    // Placed again because the icon's visibility was settled only now, after the earlier calls.
    placePanelTexts();
    if (!iconURL.empty()) iconView_->setImageURL(iconURL);
    // Behind the video, an app icon blown up (the poster falls back to it) would read as a band of another
    // picture; the video's own frame, blurred, continues it.
    std::string coverURL = firstNonBlank({&model.posterURL, &native.mainImageURL});
    // Both sides are trimmed, so a poster of " a.png" still matches an icon of "a.png" and is
    // dropped. This affects the backdrop only; the poster view below still loads the same picture.
    if (coverURL == firstNonBlank({&model.iconURL}) || coverURL == firstNonBlank({&logo}) ||
        coverURL == firstNonBlank({&native.iconURL})) {
        coverURL.clear();
    }
    backdropView_->configure(coverURL, model.videoAsset.url);
    if (!model.posterURL.empty()) posterView_->setImageURL(model.posterURL);

    // Comes after the wiring so that a player event raised during loading finds the coordinator,
    // the tracker and the monitor in place.
    loadMedia(model);
    if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
    const auto& playback = model.playbackConfig;
    // Autoplay that does not depend on exposure is requested here; the other kind is requested by
    // the exposure callback above.
    if (playback.autoplayEnabled && !playback.autoplayRequiresExposure && reportCoordinator_) {
        reportCoordinator_->requestAutoPlayIfPossible();
    }
}

void QORVideoAdView::loadMedia(const QORVideoAdData& model) {
    if (platform::text::trimmed(model.videoAsset.url).empty()) {
        playerView_->reset();
        playerView_->setHidden(true);
        muteButton_->setHidden(true);
        skipButton_->setHidden(true);
        if (reportCoordinator_) reportCoordinator_->onPlaybackFailed(missingVideoAssetError());
        return;
    }
    const auto url = playableVideoURL(model.videoAsset.url);
    if (!url) {
        if (reportCoordinator_) {
            reportCoordinator_->onPlaybackFailed(videoRequestError(QORErrorCode::missingRequiredField, "videoBind",
                                                                   "缺少必要字段", "missing video url"));
        }
        return;
    }
    // The branch for a blank address hides these three and prepareForReuse does not bring them
    // back, so they are shown again for each clip.
    playerView_->setHidden(false);
    muteButton_->setHidden(false);
    skipButton_->setHidden(false);
    // Draws the countdown before loading, as the first progress event may come much later.
    updateSkipButton();
    playerView_->load(*url, model.playbackConfig.initialMuted);
}

// May be called at any time. Before the media is ready it leaves a note for markMediaReady and
// keeps the coordinator inactive. Afterwards it hands over the remembered lifecycle state and
// starts the tracker unless it is already running.
void QORVideoAdView::startExposureTrackingIfNeeded() {
    if (!mediaReadyForExposure_) {
        pendingExposureStart_ = true;
        if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(false);
        return;
    }
    pendingExposureStart_ = false;
    if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(lifecycleActiveForExposure_);
    if (exposureTracker_ && !exposureTracker_->isRunning()) exposureTracker_->start();
}

// Also withdraws a start that is still waiting, so the media becoming ready later does not act on
// an old request.
void QORVideoAdView::stopExposureTracking() {
    pendingExposureStart_ = false;
    if (exposureTracker_) exposureTracker_->stop();
}

void QORVideoAdView::setHostPageVisible(bool visible) {
    if (reportCoordinator_) reportCoordinator_->onHostVisibilityChanged(visible);
}

// Called by the coordinator when playback may run or must stop. Without autoplay, a clip resumes
// only if it had started before and the ad allows resuming, so one that the user never started
// stays still.
void QORVideoAdView::handlePlaybackActiveChanged(bool active) {
    if (!model_) return;
    if (!active) {
        playerView_->pause();
    } else if (model_->playbackConfig.autoplayEnabled ||
               (didStartPlayback_ && model_->playbackConfig.resumeWhenVisible)) {
        playerView_->play();
    }
}

// Leaving the window stops the sampling and pauses the clip but keeps the ad bound, so the view
// can return to a window with its state. The coordinator hears of the change first in both
// directions.
void QORVideoAdView::didMoveToWindow() {
    View::didMoveToWindow();
    if (reportCoordinator_) reportCoordinator_->onViewAttachmentChanged(window() != nullptr);
    if (window() != nullptr) {
        if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
    } else {
        stopExposureTracking();
        playerView_->pause();
    }
}

// Returns the view to its unbound state; bind and the destructor both go through here. The tracker
// and the monitor are stopped and the coordinator is recycled while the members still exist, and
// only then are the pointers dropped.
void QORVideoAdView::prepareForReuse() {
    stopExposureTracking();
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
    if (reportCoordinator_) reportCoordinator_->onRecycle();
    playerView_->reset();
    clipFrame_.fitClip({});
    model_.reset();
    eventBridge_.reset();
    reportCoordinator_.reset();
    actionHandler_.reset();
    exposureTracker_.reset();
    lifecycleMonitor_.reset();
    didStartPlayback_ = false;
    skipOffsetController_.reset();
    // With nothing bound there is no media to wait for. A start request then finds no tracker and
    // has no effect, and bind sets this back to false.
    mediaReadyForExposure_ = true;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
    titleLabel_->setText("");
    descLabel_->setText("");
    complianceView_->prepareForReuse();
    complianceView_->onTapAction = nullptr;
    setComplianceVisible(false);
    ctaButton_->setTitle(std::nullopt, ControlState::normal);
    backdropView_->reset();
    // The load is cancelled before the picture is cleared, so a late answer does not put the old
    // ad's icon into the next one. The poster below is handled the same way.
    iconView_->cancelImageLoad();
    iconView_->setImage(nullptr);
    iconView_->setHidden(false);
    iconPlaceholderLabel_->setHidden(false);
    // Repeated after setComplianceVisible because the icon has been shown again since.
    placePanelTexts();
    posterView_->cancelImageLoad();
    posterView_->onImageLoadFinished = nullptr;
    posterView_->setImage(nullptr);
    posterView_->setHidden(false);
    // These belong to one binding. onClosedWithoutReport is not cleared here and stays set across
    // rebinds.
    onPlaybackProgress = nullptr;
    onPlaybackEnded = nullptr;
}

// For a view that fills the screen: square corners, black behind the clip, and clip and poster
// both cropped to fill. The frame is fitted last because it depends on the gravity set above.
void QORVideoAdView::applyFullBleedAppearance() {
    setBackgroundColor(Color::black());
    layer().setCornerRadius(0);
    setClipsToBounds(true);
    playerView_->setVideoGravity(platform::media::VideoGravity::resizeAspectFill);
    posterView_->setContentMode(ContentMode::scaleAspectFill);
    fitClipFrame();
}

// Changes how the clip fills its frame and leaves the corners, the background and the poster's
// mode as they are.
void QORVideoAdView::useImmersiveVideoGravity() {
    playerView_->setVideoGravity(platform::media::VideoGravity::resizeAspectFill);
    fitClipFrame();
}

// Climbs from the touched view to this one and refuses the touch if a control lies on the way. A
// touch on the label inside the call-to-action button is therefore left to the button, while one
// on the title counts for the ad.
bool QORVideoAdView::gestureRecognizerShouldReceive(GestureRecognizer&, const Touch& touch) {
    for (const View* view = touch.view(); view != nullptr; view = view->superview()) {
        if (view == this) return true;
        if (dynamic_cast<const Control*>(view) != nullptr) return false;
    }
    return true;
}

void QORVideoAdView::handleClick(std::optional<Point> point, QORAdClickSource source) {
    if (!model_ || !actionHandler_) return;
    // The coordinator is preferred so that click events pass through the same reporting as
    // playback; the bridge kept by bind steps in when there is none.
    std::shared_ptr<QORAdEventSink> sink = reportCoordinator_;
    if (!sink) sink = eventBridge_;
    actionHandler_->handleClick(model_->displayModel, point, source, std::move(sink));
}

void QORVideoAdView::onTapMainAsset(std::optional<Point> point) { handleClick(point, QORAdClickSource::mainAsset); }

void QORVideoAdView::onTapCTA() {
    // Reports the middle of the button instead of the finger's position, converted to this view's
    // coordinates, which taps on the main asset use as well.
    handleClick(ctaButton_->convertPointTo(ctaButton_->bounds().center(), this), QORAdClickSource::cta);
}

// The enabled state comes from canSkip and the texts from the remaining seconds. With 5 seconds
// left the title reads "5s 后跳过"; below 1 it is just "跳过".
void QORVideoAdView::updateSkipButton() {
    const bool allowed = skipOffsetController_.canSkip();
    const std::int64_t remaining = skipOffsetController_.remainingSeconds();
    skipButton_->setEnabled(allowed);
    skipButton_->setAlpha(allowed ? 1 : 0.72);
    skipButton_->setTitle(remaining < 1 ? "跳过" : std::to_string(remaining) + "s 后跳过", ControlState::normal);
    skipButton_->setAccessibilityValue(allowed ? "可跳过" : "剩余 " + std::to_string(remaining) + " 秒");
}

void QORVideoAdView::onTapSkip() {
    if (!skipOffsetController_.canSkip()) return;
    // Its superview may hold the last reference.
    const auto keep = sharedFromThis();
    const auto coordinator = reportCoordinator_;
    if (coordinator) coordinator->onPlaybackSkip();
    // A skip is reported as a skip and then as a close by the user. The model is looked at only
    // after the first report, since whoever receives it may have recycled the view.
    if (model_ && coordinator) coordinator->onPlaybackCloseByUser();
    closeByUser();
}

// The close is reported before the teardown, and the local pointer keeps the view alive until
// closeByUser has finished with its members.
void QORVideoAdView::onTapClose() {
    const auto keep = sharedFromThis();
    if (const auto coordinator = reportCoordinator_) coordinator->onPlaybackCloseByUser();
    closeByUser();
}

// Shared end of skip and close, whose callers have already reported and hold a reference to the
// view. onClosedWithoutReport tells the owner about a close that no coordinator could report, for
// example after a bind that gave up.
void QORVideoAdView::closeByUser() {
    // Read before the teardown, so that nothing set off by the removal can change the answer.
    const bool reported = reportCoordinator_ != nullptr;
    // A closed view is down for good.
    releasePlayback();
    removeFromSuperview();
    if (!reported && onClosedWithoutReport) onClosedWithoutReport();
}

// For a host that takes the view away itself, so the view is not removed here. Playback is
// released only if the coordinator accepts the dismissal by returning true.
void QORVideoAdView::finishDismissedByHost() {
    const auto keep = sharedFromThis();
    if (const auto coordinator = reportCoordinator_; coordinator && coordinator->onDismissed()) releasePlayback();
}

// Ends sampling and playback but, unlike prepareForReuse, keeps the model, the coordinator and the
// callbacks, so later events of this ad can still be reported.
void QORVideoAdView::releasePlayback() {
    stopExposureTracking();
    playerView_->reset();
}

// The button holds the mute state and the player follows it. Both start from the ad's
// initialMuted, the button in bind and the player when it loads.
void QORVideoAdView::onTapMute() {
    const bool muted = !muteButton_->isMuted();
    muteButton_->setMuted(muted);
    playerView_->setMuted(muted);
}

// Rewinds first, because a finished clip stands at its end. Autoplay settings are not consulted,
// and a view without a bound ad ignores the call.
void QORVideoAdView::replayAfterCompletion() {
    if (!model_ || platform::text::trimmed(model_->videoAsset.url).empty()) return;
    playerView_->seekToStart();
    playerView_->play();
}

}  // namespace qor
