/*
 * Shows a full-screen splash ad, as a picture or a video, with a countdown, skip and mute buttons
 * and a swipe-or-tap call to action. The constructor builds the view tree once; bind then fills it
 * for one ad, and display begins when the view has both a model and a window. Exposure, the CTA
 * record and the countdown wait for the media to be ready. The endings meet in
 * finishSplashDisplay, which runs once per binding. Callbacks made for one ad carry a generation
 * number that prepareForReuse raises, so late ones from an earlier ad are dropped.
 */
#include "qor/formats/splash/QORSplashAdView.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/formats/splash/QORSplashCTAPanelStyle.h"
#include "qor/formats/splash/QORSplashCountdownController.h"
#include "qor/formats/splash/QORSplashDecorationViews.h"
#include "qor/formats/splash/QORSplashDisplaySession.h"
#include "qor/formats/splash/QORSplashEventBridge.h"
#include "qor/formats/splash/QORSplashReportCoordinator.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/device/Bundle.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/PanGestureRecognizer.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdPresentationViewBody.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

QORError splashImageLoadError() {
    return viewRequestError(QORErrorCode::invalidResponseFormat, "splashImageLoad", "响应结构异常",
                            "splash image load failed");
}

std::string splashTraceId() { return platform::Uuid::random().lowerCompact(); }

// A missing key, a value that is not a string and a text of nothing but white space all give
// nullopt, so the caller can move on to its next key with one test.
std::optional<std::string> splashBrandText(const platform::Bundle& bundle, std::string_view key) {
    const platform::JsonValue* value = bundle.infoValue(key);
    if (value == nullptr || value->ifString() == nullptr) return std::nullopt;
    std::string text = platform::text::trimmed(*value->ifString());
    if (text.empty()) return std::nullopt;
    return text;
}

// Walks down the bundle's nested icon entry and takes the last name of the file list. Each level
// is checked for its type before the next is read, and the empty list is ruled out before back(),
// which would be undefined on it.
std::optional<std::string> splashBrandIconName(const platform::Bundle& bundle) {
    const platform::JsonValue* icons = bundle.infoValue("CFBundleIcons");
    if (icons == nullptr || icons->ifObject() == nullptr) return std::nullopt;
    const platform::JsonValue* primary = icons->find("CFBundlePrimaryIcon");
    if (primary == nullptr || primary->ifObject() == nullptr) return std::nullopt;
    const platform::JsonValue* files = primary->find("CFBundleIconFiles");
    if (files == nullptr || files->ifArray() == nullptr || files->ifArray()->empty()) return std::nullopt;
    const platform::JsonValue& last = files->ifArray()->back();
    if (last.ifString() == nullptr) return std::nullopt;
    return *last.ifString();
}

}  // namespace

// Wraps a callback so that it runs only while the view lives and is still bound to the ad it was
// made for. If a guard is made at generation 3 and the view is then rebound, the counter stands at
// 4 and the call does nothing. The weak pointer matters because these callbacks are stored in
// objects the view itself owns; a strong one would form a cycle.
template <class Body>
auto QORSplashAdView::bindingGuard(Body body) {
    return [weak = std::weak_ptr<View>(sharedFromThis()), generation = bindingGeneration_,
            body = std::move(body)](auto&&... args) {
        // The strong pointer is held until the body returns, so the view survives even when the
        // body leads its last owner to let go.
        const auto live = std::static_pointer_cast<QORSplashAdView>(weak.lock());
        if (!live || live->bindingGeneration_ != generation) return;
        body(*live, std::forward<decltype(args)>(args)...);
    };
}

// Instantiates the shared base for these three types, so its member bodies from the included Body
// header are compiled here.
template class QORAdPresentationView<QORSplashAdView, QORSplashReportCoordinator, QORSplashEventBridge>;

// Every child view is created before setUpViewTree runs, since a builder may refer to a view that
// a later builder adds: the brand row, for example, lines up with the skip button.
QORSplashAdView::QORSplashAdView(const Rect& frame)
    : QORAdPresentationView(frame),
      creativeCardView_(std::make_shared<View>()),
      imageView_(std::make_shared<QORSplashImageView>()),
      videoPlayerView_(std::make_shared<QORVideoPlayerView>()),
      muteButton_(std::make_shared<QORVideoMuteButton>()),
      contrastOverlayView_(std::make_shared<View>()),
      gradientLayer_(std::make_shared<GradientLayer>()),
      rippleView_(std::make_shared<QORSplashRippleView>()),
      brandIconView_(std::make_shared<ImageView>()),
      brandNameLabel_(std::make_shared<Label>()),
      brandView_(std::make_shared<StackView>()),
      bottomPanel_(std::make_shared<View>()),
      ctaButton_(std::make_shared<Button>(ButtonType::system)),
      swipeIndicatorView_(std::make_shared<QORSplashSwipeIndicatorView>()),
      noticeLabel_(std::make_shared<Label>()),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      skipButton_(std::make_shared<QORSplashSkipButton>()),
      bottomSpacingGuide_(LayoutGuide::make("splashBottomSpacing")) {
    setUpViewTree();
}

// The recognizer was given a raw pointer to this view as its delegate, so that link is cut first.
// prepareForReuse then stops the timers, the measuring and the player. No shared owner is left by
// now, so nothing run from here may count on sharedFromThis.
QORSplashAdView::~QORSplashAdView() {
    upwardPan_->setDelegate(nullptr);
    prepareForReuse();
}

void QORSplashAdView::setUpViewTree() {
    setBackgroundColor(Color::white(0.96, 1));

    // Back to front; the constraints are activated together once the whole tree stands.
    ConstraintList constraints;
    buildCreativeCard(constraints);
    buildCovers(constraints);
    buildHostBrand(constraints);
    buildBottomPanel(constraints);
    buildMuteButton(constraints);
    buildCornerAdTag(constraints);
    buildSkipButton(constraints);
    // The brand and mute constraints name the skip button, which joins the card last. Activated
    // any earlier, they would tie together views that have no common ancestor yet.
    LayoutConstraint::activate(constraints);
    connectControls();
    configureHostBrand();
}

// The card that holds the whole splash and takes the upward swipe.
void QORSplashAdView::buildCreativeCard(ConstraintList& constraints) {
    creativeCardView_->setClipsToBounds(true);
    creativeCardView_->setAccessibilityIdentifier("qor_splash_creative_card");
    addConstrainedSubviews(*this, {creativeCardView_});
    auto& card = *creativeCardView_;
    constraints.insert(constraints.end(), {
                                              card.topAnchor().equalTo(topAnchor()),
                                              card.leadingAnchor().equalTo(leadingAnchor()),
                                              card.trailingAnchor().equalTo(trailingAnchor()),
                                              card.bottomAnchor().equalTo(bottomAnchor()),
                                          });
}

// The picture, the video, the gradient that keeps white text readable over them, and the ripple: each covers the
// card.
void QORSplashAdView::buildCovers(ConstraintList& constraints) {
    imageView_->setContentMode(ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    videoPlayerView_->setVideoGravity(platform::media::VideoGravity::resizeAspectFill);
    videoPlayerView_->setHidden(true);
    // The overlay covers the whole card, so it must let touches through to what lies behind it.
    contrastOverlayView_->setUserInteractionEnabled(false);
    // The bottom darkens from where the swipe zone begins, so its white words read over a white picture too;
    // the picture's middle, where its own words are, stays clear.
    gradientLayer_->setColors({Color::black().withAlpha(0.32), Color::clear(), Color::clear(),
                               Color::black().withAlpha(0.62), Color::black().withAlpha(0.8)});
    // One location for each colour above, as a fraction of the height. On a card 800 points high
    // the top shade fades out by 160, the picture is clear down to 480, and the dark then grows to
    // 0.62 at 640 and 0.8 at the bottom edge. Change the two lists together.
    gradientLayer_->setLocations(std::vector<double>{0, 0.2, 0.6, 0.8, 1});
    contrastOverlayView_->layer().addSublayer(gradientLayer_);
    imageView_->setAccessibilityIdentifier("qor_splash_image");
    videoPlayerView_->setAccessibilityIdentifier("qor_splash_video");
    rippleView_->setAccessibilityIdentifier("qor_splash_bottom_ripple");
    addConstrainedSubviews(*creativeCardView_, {imageView_, videoPlayerView_, contrastOverlayView_, rippleView_});

    auto& card = *creativeCardView_;
    for (const auto& cover : std::initializer_list<std::shared_ptr<View>>{imageView_, videoPlayerView_,
                                                                          contrastOverlayView_, rippleView_}) {
        constraints.insert(constraints.end(), {
                                                  cover->topAnchor().equalTo(card.topAnchor()),
                                                  cover->leadingAnchor().equalTo(card.leadingAnchor()),
                                                  cover->trailingAnchor().equalTo(card.trailingAnchor()),
                                                  cover->bottomAnchor().equalTo(card.bottomAnchor()),
                                              });
    }
}

// The host app's icon and name at the top leading corner, level with the skip button.
void QORSplashAdView::buildHostBrand(ConstraintList& constraints) {
    brandView_->setAxis(LayoutAxis::horizontal);
    brandView_->setAlignment(StackAlignment::center);
    brandView_->setSpacing(6);
    brandView_->setUserInteractionEnabled(false);
    brandView_->setHidden(true);
    brandView_->addArrangedSubview(brandIconView_);
    brandView_->addArrangedSubview(brandNameLabel_);
    brandIconView_->setContentMode(ContentMode::scaleAspectFit);
    brandNameLabel_->setFont(Font::system(14, Font::Weight::semibold));
    brandNameLabel_->setTextColor(Color::white());
    brandNameLabel_->setLineBreakMode(LineBreakMode::truncateTail);
    brandNameLabel_->setShadowColor(Color::black().withAlpha(0.4));
    brandNameLabel_->setShadowOffset(Size{0, 1});
    brandView_->setAccessibilityIdentifier("qor_splash_host_brand");
    addConstrainedSubviews(*creativeCardView_, {brandView_});
    // These two entered through the stack view and not through addConstrainedSubviews, so their
    // autoresizing constraints are turned off by hand; otherwise they could clash with the 22
    // point sizes below.
    brandIconView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    brandNameLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);

    auto& safe = creativeCardView_->safeAreaLayoutGuide();
    // The row may take 48% of the safe width and must end 12 points before the skip button. At a
    // width of 390 the first limit rules: the row ends by 18 + 187 = 205, while the skip button
    // starts at 308. The second limit bites only below about 215 points. The icon's width is not a
    // required constraint, so the stack view can squeeze a hidden icon to nothing without a
    // conflict.
    constraints.insert(constraints.end(),
                       {
                           brandView_->leadingAnchor().equalTo(safe.leadingAnchor(), 18),
                           brandView_->centerYAnchor().equalTo(skipButton_->centerYAnchor()),
                           brandView_->widthAnchor().atMostMultiple(safe.widthAnchor(), 0.48),
                           brandView_->trailingAnchor().atMost(skipButton_->leadingAnchor(), -12),
                           withPriority(brandIconView_->widthAnchor().equalTo(22), layoutPriority::defaultHigh),
                           brandIconView_->heightAnchor().equalTo(22),
                       });
}

// The swipe indicator, the call to action and the notice, stacked above a gap that is a share of the height.
void QORSplashAdView::buildBottomPanel(ConstraintList& constraints) {
    bottomPanel_->setBackgroundColor(Color::clear());
    ctaButton_->setContentEdgeInsets(EdgeInsets{.top = 0, .left = 12, .bottom = 0, .right = 12});
    ctaButton_->setTintColor(Color::white());
    ctaButton_->setTitleColor(Color::white(), ControlState::normal);
    ctaButton_->setTitleColor(Color::white().withAlpha(0.7), ControlState::highlighted);
    ctaButton_->titleLabel().setFont(Font::system(20, Font::Weight::medium));
    // A title too wide for the button shrinks before it is cut, from 20 points down to 16 at the
    // 0.8 scale.
    ctaButton_->titleLabel().setAdjustsFontSizeToFitWidth(true);
    ctaButton_->titleLabel().setMinimumScaleFactor(0.8);
    ctaButton_->setTitleShadowColor(Color::black().withAlpha(0.28), ControlState::normal);
    ctaButton_->titleLabel().setShadowOffset(Size{0, 1});
    styleSplashNoticeLabel(*noticeLabel_, 12, 0.76, 0.35);
    bottomPanel_->setAccessibilityIdentifier("qor_splash_cta_prompt");
    ctaButton_->setAccessibilityIdentifier("qor_splash_cta");
    swipeIndicatorView_->setAccessibilityIdentifier("qor_splash_swipe_indicator");
    noticeLabel_->setAccessibilityIdentifier("qor_splash_notice");
    addConstrainedSubviews(*creativeCardView_, {bottomPanel_});
    addConstrainedSubviews(*bottomPanel_, {swipeIndicatorView_, ctaButton_, noticeLabel_});
    creativeCardView_->addLayoutGuide(bottomSpacingGuide_);

    auto& safe = creativeCardView_->safeAreaLayoutGuide();
    // This guide has no width and serves as a spacer. It wants 4% of the view's height, but the
    // limits of 28 and 40 are required and win: a height of 844 gives about 34, a height of 600
    // would give 24 and is raised to 28, and 1100 would give 44 and is cut to 40.
    auto& spacing = *bottomSpacingGuide_;
    // The panel's fixed height is the exact sum of its rows and gaps: 44 + 4 + 48 + 2 + 18 = 116.
    // Changing one of them means changing the total too, or the notice no longer ends at the
    // panel's bottom.
    constraints.insert(
        constraints.end(),
        {
            spacing.bottomAnchor().equalTo(safe.bottomAnchor()),
            spacing.leadingAnchor().equalTo(leadingAnchor()),
            spacing.widthAnchor().equalTo(0),
            spacing.heightAnchor().atLeast(28),
            spacing.heightAnchor().atMost(40),
            withPriority(spacing.heightAnchor().equalToMultiple(heightAnchor(), 0.04), layoutPriority::defaultHigh),
            bottomPanel_->leadingAnchor().equalTo(safe.leadingAnchor(), 28),
            bottomPanel_->trailingAnchor().equalTo(safe.trailingAnchor(), -28),
            bottomPanel_->bottomAnchor().equalTo(spacing.topAnchor()),
            bottomPanel_->heightAnchor().equalTo(116),
            swipeIndicatorView_->topAnchor().equalTo(bottomPanel_->topAnchor()),
            swipeIndicatorView_->centerXAnchor().equalTo(bottomPanel_->centerXAnchor()),
            swipeIndicatorView_->widthAnchor().equalTo(44),
            swipeIndicatorView_->heightAnchor().equalTo(44),
            ctaButton_->topAnchor().equalTo(swipeIndicatorView_->bottomAnchor(), 4),
            ctaButton_->leadingAnchor().equalTo(bottomPanel_->leadingAnchor()),
            ctaButton_->trailingAnchor().equalTo(bottomPanel_->trailingAnchor()),
            ctaButton_->heightAnchor().equalTo(48),
            noticeLabel_->topAnchor().equalTo(ctaButton_->bottomAnchor(), 2),
            noticeLabel_->leadingAnchor().equalTo(bottomPanel_->leadingAnchor()),
            noticeLabel_->trailingAnchor().equalTo(bottomPanel_->trailingAnchor()),
            noticeLabel_->heightAnchor().equalTo(18),
        });
}

// Under the skip button.
void QORSplashAdView::buildMuteButton(ConstraintList& constraints) {
    // Hidden until bindVideoCreative finds a playable URL. Whether it is hidden also moves the
    // line below which a swipe may start, see gestureRecognizerShouldReceive.
    muteButton_->setHidden(true);
    muteButton_->setMuted(true);
    muteButton_->setUseCompactIconStyle(true);
    muteButton_->setAccessibilityIdentifier("qor_splash_mute");
    addConstrainedSubviews(*creativeCardView_, {muteButton_});
    constraints.insert(constraints.end(), {
                                              muteButton_->topAnchor().equalTo(skipButton_->bottomAnchor(), 14),
                                              muteButton_->trailingAnchor().equalTo(skipButton_->trailingAnchor()),
                                              muteButton_->widthAnchor().equalTo(36),
                                              muteButton_->heightAnchor().equalTo(36),
                                          });
}

void QORSplashAdView::buildCornerAdTag(ConstraintList& constraints) {
    cornerAdTagView_->configureCornerBadge();
    // A dark chip with white text: it reads on whatever the picture's corner is.
    cornerAdTagView_->setBackgroundColor(Color::black().withAlpha(0.55));
    cornerAdTagView_->setTextColor(Color::white());
    addConstrainedSubviews(*creativeCardView_, {cornerAdTagView_});
    auto& safe = creativeCardView_->safeAreaLayoutGuide();
    // The tag's top edge is 8 + 18 = 26 points above the safe bottom, while the bottom panel ends
    // at least 28 above it, so the two don't overlap even at the smallest spacing.
    constraints.insert(constraints.end(), {
                                              cornerAdTagView_->leadingAnchor().equalTo(safe.leadingAnchor(), 16),
                                              cornerAdTagView_->bottomAnchor().equalTo(safe.bottomAnchor(), -8),
                                              cornerAdTagView_->widthAnchor().equalTo(28),
                                              cornerAdTagView_->heightAnchor().equalTo(18),
                                          });
}

// Top trailing corner, above everything on the card.
void QORSplashAdView::buildSkipButton(ConstraintList& constraints) {
    skipButton_->setAccessibilityIdentifier("qor_splash_skip");
    addConstrainedSubviews(*creativeCardView_, {skipButton_});
    auto& safe = creativeCardView_->safeAreaLayoutGuide();
    constraints.insert(constraints.end(), {
                                              skipButton_->topAnchor().equalTo(safe.topAnchor(), 12),
                                              skipButton_->trailingAnchor().equalTo(safe.trailingAnchor(), -16),
                                              skipButton_->widthAnchor().equalTo(66),
                                              skipButton_->heightAnchor().equalTo(28),
                                          });
}

// Wires the controls once for the life of the view, so the handlers use lifetime_ and not
// bindingGuard: they must keep working after each rebind. This also runs inside the constructor,
// where sharedFromThis, which bindingGuard needs, has no owner to share yet.
void QORSplashAdView::connectControls() {
    upwardPan_ = std::make_shared<PanGestureRecognizer>(
        lifetime_.guard(this, [](QORSplashAdView& view, GestureRecognizer& recognizer) {
            view.onPanUp(static_cast<PanGestureRecognizer&>(recognizer));
        }));
    upwardPan_->setMaximumNumberOfTouches(1);
    // Once the pan is recognized, the touch is cancelled for the view under the finger, so a swipe
    // that starts on the button does not count as a tap as well.
    upwardPan_->setCancelsTouchesInView(true);
    upwardPan_->setDelegate(this);
    creativeCardView_->addGestureRecognizer(upwardPan_);
    imageView_->setUserInteractionEnabled(false);
    videoPlayerView_->setUserInteractionEnabled(false);
    ctaButton_->addTarget(ControlEvent::touchUpInside,
                          lifetime_.guard(this, [](QORSplashAdView& view, Control& sender) { view.onTapCTA(sender); }));
    muteButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](QORSplashAdView& view, Control&) { view.onTapMute(); }));
    skipButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](QORSplashAdView& view, Control&) { view.onTapSkip(); }));
}

// Prefers the display name and falls back to the bundle name. A part that can't be found is
// hidden, and the whole row goes when both are absent. The result depends on the host app and not
// on the ad, so it is worked out once and prepareForReuse leaves it alone.
void QORSplashAdView::configureHostBrand() {
    const platform::Bundle bundle = platform::Bundle::main();
    std::optional<std::string> name = splashBrandText(bundle, platform::Bundle::kDisplayNameKey);
    if (!name) name = splashBrandText(bundle, platform::Bundle::kNameKey);
    brandNameLabel_->setText(name.value_or(""));
    std::shared_ptr<const Image> icon;
    if (const auto iconName = splashBrandIconName(bundle)) icon = Image::named(*iconName);
    brandIconView_->setImage(icon);
    brandIconView_->setHidden(icon == nullptr);
    brandNameLabel_->setHidden(!name.has_value());
    brandView_->setHidden(brandIconView_->isHidden() && brandNameLabel_->isHidden());
}

void QORSplashAdView::layoutSubviews() {
    View::layoutSubviews();
    // Constraints don't size a bare layer, so its frame follows each layout pass. The view's own
    // bounds serve because card and overlay are pinned to all its edges. Without the wrapper the
    // layer could slide to its new size with an implicit animation.
    ViewAnimator::performWithoutAnimation([&] { gradientLayer_->setFrame(bounds()); });
}

bool QORSplashAdView::hasVideoAsset() const { return model_ && model_->splashData.videoAsset.has_value(); }

// Makes the view ready for one ad: clear the old one, set up the coordinator, tracker and timers,
// fill in the texts, then load the media. Display starts here only if the view is already in a
// window; otherwise windowAttachmentChanged starts it.
void QORSplashAdView::bind(const QORSplashDisplayModel& model, std::shared_ptr<QORSplashEventBridge> eventBridge,
                           std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig) {
    // Must stay first. It raises the binding generation, so guards made further down belong to
    // this ad and older ones fall silent, and it clears the flags that the code below relies on.
    prepareForReuse();
    adoptBinding(model.displayModel, std::move(eventBridge), std::move(actionHandler), exposureConfig);
    model_ = model;

    // The trace and request ids are new for each binding and go to the coordinator. recordCTAEvent
    // does not use them; it takes its ids from the model.
    QORRequestContext context{.module = QORErrorModule::sdk,
                              .operation = "splashAdView",
                              .traceId = splashTraceId(),
                              .requestId = QORTraceGenerator::makeRequestId(),
                              .startTime = platform::Clock::current()->now()};
    auto coordinator = std::make_shared<QORSplashReportCoordinator>(
        eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), std::move(context));
    reportCoordinator_ = coordinator;
    coordinator->onBind(model);
    // When measurement can't be attached, the ad is given up. Clearing the model also keeps
    // windowAttachmentChanged from starting a display, while the generation is unchanged, so the
    // queued failure still gets through unless the view is rebound first.
    if (!coordinator->attachOpenMeasurement(sharedFromThis())) {
        model_.reset();
        reportCoordinator_.reset();
        // The host must not be left behind a splash that never ends: finish on the next turn, once whoever
        // showed the view has installed its finish callback.
        platform::DispatchQueue::main()->async(
            bindingGuard([](QORSplashAdView& view) { view.finishSplashDisplay(QORSplashFinishReason::failed); }));
        return;
    }

    const std::string imageURL = platform::text::trimmed(model.splashData.imageURL);
    // Readiness at the start depends on what the ad holds. With a video it is false until playback
    // starts or the cover steps in; with a picture alone it is false until the load succeeds; with
    // neither there is nothing to wait for and it is true at once.
    mediaReadyForExposure_ = model.splashData.videoAsset.has_value() ? false : imageURL.empty();
    pendingExposureStart_ = false;
    didStartMediaDrivenDisplayFlow_ = false;
    didReportMediaLoadFailure_ = false;

    makeExposureTracker(sharedFromThis(), bindingGuard([](QORSplashAdView& view) {
                            if (view.model_ && view.reportCoordinator_) {
                                (void)view.reportCoordinator_->onDisplay(view.model_->displayModel);
                            }
                        }));
    // Measuring must not run before the media can be seen. startSplashCTAAndCountdown asks for the
    // start later.
    exposureTracker_->stop();
    startLifecycleController();

    countdownController_ = std::make_shared<QORSplashCountdownController>(
        kCountdownSeconds, platform::DispatchQueue::makeSerial(QORSplashCountdownController::kQueueLabel));
    countdownController_->setOnTick(bindingGuard(
        [](QORSplashAdView& view, std::int64_t remaining) { view.skipButton_->updateCountdown(remaining); }));
    // The countdown running out does not end the splash by itself: the coordinator must first
    // accept the automatic close. A completed video asks the same question, and didFinish_ lets
    // only the first ending through.
    countdownController_->setOnFinished(bindingGuard([](QORSplashAdView& view) {
        const auto coordinator = view.reportCoordinator_;
        if (coordinator && coordinator->onAutoClose()) view.finishSplashDisplay(QORSplashFinishReason::autoClosed);
    }));
    timeoutController_ = std::make_shared<QORSplashTimeoutController>();

    // A text of nothing but spaces counts as absent and gets the fallback. ctaTextSource_ keeps
    // which of the two was used and appears as textId in the CTA log line.
    std::string ctaText = platform::text::trimmed(model.splashData.callToAction);
    if (!ctaText.empty()) {
        ctaTextSource_ = "server";
    } else {
        ctaText = kFallbackCTAText;
        ctaTextSource_ = "fallback";
    }
    // The button shows a fixed hint on the gesture, and the ad's own words go to the smaller
    // notice line below it. The accessibility label joins both, so a screen reader speaks them
    // together on the button.
    ctaButton_->setAttributedTitle(
        StyledText(
            "上滑或轻触",
            TextAttributes{.font = Font::system(20, Font::Weight::medium), .color = Color::white(), .kern = 0.6}),
        ControlState::normal);
    ctaButton_->setAccessibilityLabel("上滑或轻触，" + ctaText);
    noticeLabel_->setAttributedText(StyledText(
        ctaText, TextAttributes{.font = Font::system(12), .color = Color::white().withAlpha(0.92), .kern = 0.2}));
    noticeLabel_->setHidden(false);

    // The media is bound after the coordinator, the tracker, the timers and the readiness flags,
    // because a load callback can reach all of them.
    bindImageCreative(model);
    bindVideoCreative(model);

    skipButton_->setTitle(QORSplashSkipButton::countdownTitle(kCountdownSeconds), ControlState::normal);
    skipButton_->setHidden(!model.splashData.skipEnabled);
    skipButton_->setUserInteractionEnabled(model.splashData.skipEnabled);

    // A view that is already in a window gets no new attachment event for this ad, so the start
    // must come from here.
    if (window() != nullptr) startIfNeeded();
}

// Shows the picture, or clears it when the ad has no image URL. With a video the same picture is
// the cover that stays up until playback starts.
void QORSplashAdView::bindImageCreative(const QORSplashDisplayModel& model) {
    imageView_->setHidden(false);
    const std::string url = platform::text::trimmed(model.splashData.imageURL);
    if (url.empty()) {
        imageView_->cancelImageLoad();
        imageView_->setImage(nullptr);
        return;
    }
    // The handler is set before the URL, so a load that ends at once is still heard.
    imageView_->onImageLoadFinished =
        bindingGuard([](QORSplashAdView& view, bool success) { view.handleImageLoadFinished(success); });
    imageView_->setImageURL(url);
}

// Without a playable URL the player and its mute button stay hidden. Otherwise the callbacks are
// installed before load, so that no early event is lost.
void QORSplashAdView::bindVideoCreative(const QORSplashDisplayModel& model) {
    const auto& asset = model.splashData.videoAsset;
    const auto url = asset ? playableVideoURL(asset->url) : std::nullopt;
    if (!url) {
        videoPlayerView_->setHidden(true);
        muteButton_->setHidden(true);
        return;
    }
    videoPlayerView_->setHidden(false);
    muteButton_->setHidden(false);
    muteButton_->setMuted(true);
    videoPlayerView_->onReadyToPlay = bindingGuard([](QORSplashAdView& view) {
        if (!view.model_) return;
        QORLogger::shared().log(QORLogLevel::debug, "splash video ready bid=" + view.model_->splashData.bidId,
                                QORErrorModule::sdk, "splashAdView");
    });
    // The cover goes only when playback has really started, which avoids a blank moment while the
    // video loads. This is also what makes a video ad ready; onReadyToPlay just logs. The display
    // flow is started before the video's start is reported.
    videoPlayerView_->onPlayStarted = bindingGuard([](QORSplashAdView& view) {
        view.imageView_->setHidden(true);
        view.markMediaReady();
        if (view.reportCoordinator_) view.reportCoordinator_->onVideoStart();
    });
    // A video shorter than the countdown closes the splash as soon as it ends, provided the
    // coordinator agrees. The completion is reported first, while the show is still open.
    videoPlayerView_->onPlayCompleted = bindingGuard([](QORSplashAdView& view) {
        const auto coordinator = view.reportCoordinator_;
        if (!coordinator) return;
        coordinator->onVideoCompleted();
        if (coordinator->onAutoClose()) view.finishSplashDisplay(QORSplashFinishReason::autoClosed);
    });
    videoPlayerView_->onVASTTrackingEvent = bindingGuard([](QORSplashAdView& view, QORVideoEvent event) {
        if (view.reportCoordinator_) view.reportCoordinator_->onVideoTrackingEvent(event);
    });
    videoPlayerView_->onFailed =
        bindingGuard([](QORSplashAdView& view, const QORError& error) { view.handleVideoFailure(error); });
    videoPlayerView_->onPlayPaused = nullptr;
    videoPlayerView_->load(*url, true);
}

// Begins the display once per binding. Both bind and windowAttachmentChanged lead here, and the
// flag turns the second call into nothing. The media need not be ready: the CTA and countdown step
// is then tried again by markMediaReady.
void QORSplashAdView::startIfNeeded() {
    if (didBeginDisplay_) return;
    didBeginDisplay_ = true;
    startSplashCTAAndCountdown();
    if (hasVideoAsset()) videoPlayerView_->play();
    // The timeout runs from the start of display, so an ad whose media never arrives still comes
    // to an end if the coordinator accepts it. The handler hops to the main queue, and the guard
    // checks the generation there, which drops a timeout queued just before a rebind. The guard is
    // moved out on the first firing, so the handler is good for one call.
    if (timeoutController_ && model_) {
        timeoutController_->start(model_->splashData.showTimeout,
                                  [guard = bindingGuard([](QORSplashAdView& view) {
                                       const auto coordinator = view.reportCoordinator_;
                                       if (coordinator && coordinator->onTimeout()) {
                                           view.finishSplashDisplay(QORSplashFinishReason::timeout);
                                       }
                                   })]() mutable { platform::DispatchQueue::main()->async(std::move(guard)); });
    }
}

// Ends the splash as failed if it has not begun to display by the next main queue turn. The guard
// holds the view only weakly; keepAlive is carried in the queued block so that whatever the caller
// passes lives until the check has run. The conditions are tested again there, as the view may
// have entered a window, finished or been cleared in between.
void QORSplashAdView::failUnlessDisplayedByNextTurn(std::shared_ptr<const void> keepAlive) {
    if (!model_ || didBeginDisplay_ || didFinish_) return;
    auto check = bindingGuard([](QORSplashAdView& view) {
        if (!view.model_ || view.didBeginDisplay_ || view.didFinish_) return;
        QORLogger::shared().log(
            QORLogLevel::warning,
            "splash not displayed bid=" + view.model_->splashData.bidId + ": the view is in no window",
            QORErrorModule::sdk, "splashAdView");
        view.finishSplashDisplay(QORSplashFinishReason::failed);
    });
    platform::DispatchQueue::main()->async(
        [check = std::move(check), keepAlive = std::move(keepAlive)]() mutable { check(); });
}

void QORSplashAdView::setDecorationsAnimating(bool on) {
    rippleView_->setAnimating(on);
    swipeIndicatorView_->setAnimating(on);
}

// Can run twice for one ad. With a slow picture, startIfNeeded calls it first and the tail pauses
// the measuring; when the picture arrives, markMediaReady calls it again and the flow goes
// through. Once it has run with ready media, didStartMediaDrivenDisplayFlow_ turns further calls
// away.
void QORSplashAdView::startSplashCTAAndCountdown() {
    if (mediaReadyForExposure_) {
        if (didStartMediaDrivenDisplayFlow_) return;
        didStartMediaDrivenDisplayFlow_ = true;
        // An ad whose media becomes ready in the background must not start animating;
        // lifecycleActiveChanged turns the decorations on when the app returns.
        setDecorationsAnimating(lifecycleActiveForExposure_ && !didFinish_);
    }
    // The tracker's first sample comes a check interval later, after the CTA's show.
    if (startExposureOnceMediaReady(exposureConfig_.autoStart)) {
        recordCTAEvent("CTA_SHOW", "none");
        if (countdownController_) countdownController_->start();
        return;
    }
    // The start was not granted, so tracker and coordinator are put on hold rather than left to
    // count time during which the ad is not being measured.
    if (exposureTracker_ && reportCoordinator_ && reportCoordinator_->displayCoordinator()) exposureTracker_->pause();
    if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(false);
}

// Acts once for each wait. If the media arrives before the view is displayed, only the flag is
// set, and startIfNeeded finds it later.
void QORSplashAdView::markMediaReady() {
    if (mediaReadyForExposure_) return;
    mediaReadyForExposure_ = true;
    if (pendingExposureStart_ || didBeginDisplay_) startSplashCTAAndCountdown();
}

// With a video, the picture is only a stand-by: its outcome is noted and does not make the ad
// ready or failed by itself. If the video has already failed, its parked error is settled now. A
// good cover takes over; a bad one leads to the video's error being reported, not the picture's.
// The exchange empties the slot so the error is used once.
void QORSplashAdView::handleImageLoadFinished(bool success) {
    if (hasVideoAsset()) {
        isCoverImageLoadFinishedForVideoFallback_ = true;
        isCoverImageReadyForVideoFallback_ = success;
        std::optional<QORError> parked = std::exchange(pendingVideoFailureForCoverFallback_, std::nullopt);
        if (parked && !applyCoverImageFallbackIfReady()) reportMediaLoadFailure(*parked);
        return;
    }
    completeImageCreative(success);
}

void QORSplashAdView::completeImageCreative(bool success) {
    if (success) {
        markMediaReady();
    } else {
        reportMediaLoadFailure(splashImageLoadError());
    }
}

// A failed video has three outcomes. If the cover has loaded, it takes the video's place; if it is
// still loading, the error waits for handleImageLoadFinished; if there is no cover or it failed
// too, the error is reported at once.
void QORSplashAdView::handleVideoFailure(const QORError& error) {
    if (didFinish_) return;
    if (model_ && !platform::text::trimmed(model_->splashData.imageURL).empty()) {
        if (applyCoverImageFallbackIfReady()) return;
        if (!isCoverImageLoadFinishedForVideoFallback_) {
            // Only the first error is kept, so a later one can't hide the original cause.
            if (!pendingVideoFailureForCoverFallback_) pendingVideoFailureForCoverFallback_ = error;
            return;
        }
    }
    reportMediaLoadFailure(error);
}

// Swaps the player for the loaded cover and returns whether it could. When the video fails before
// playing, markMediaReady starts the flow with the picture. When it fails midway, the ad is
// already ready, that call does nothing, and the running countdown carries on over the cover.
bool QORSplashAdView::applyCoverImageFallbackIfReady() {
    if (!isCoverImageReadyForVideoFallback_) return false;
    pendingVideoFailureForCoverFallback_.reset();
    videoPlayerView_->reset();
    videoPlayerView_->setHidden(true);
    muteButton_->setHidden(true);
    imageView_->setHidden(false);
    markMediaReady();
    return true;
}

void QORSplashAdView::reportMediaLoadFailure(const QORError& error) {
    if (didReportMediaLoadFailure_) return;
    didReportMediaLoadFailure_ = true;
    // Readiness is withdrawn so that swipes and CTA taps are refused from here on.
    mediaReadyForExposure_ = false;
    pendingExposureStart_ = false;
    // The error is reported before the finish, because finishSplashDisplay closes the show at the
    // coordinator.
    if (model_ && reportCoordinator_) reportCoordinator_->onActionFailed(model_->displayModel, error);
    finishSplashDisplay(QORSplashFinishReason::failed);
}

// Leaving the active state pauses the countdown and the video; coming back resumes them. The
// decorations also need the media flow to have started, so an ad still loading stays still on
// return. The video plays again only if display has begun and not finished, or a return could
// start it too early or after the end.
void QORSplashAdView::lifecycleActiveChanged(bool active) {
    setDecorationsAnimating(active && didStartMediaDrivenDisplayFlow_ && !didFinish_);
    QORAdPresentationView::lifecycleActiveChanged(active);
    if (!active) {
        if (countdownController_) countdownController_->pause();
        videoPlayerView_->pause();
        return;
    }
    if (countdownController_) countdownController_->resume();
    if (didBeginDisplay_ && hasVideoAsset() && !didFinish_) videoPlayerView_->play();
}

void QORSplashAdView::windowAttachmentChanged(bool attached) {
    // Without a model there is nothing to show yet; bind then starts the display itself.
    if (attached && model_) startIfNeeded();
}

bool QORSplashAdView::gestureRecognizerShouldReceive(GestureRecognizer& recognizer, const Touch& touch) {
    if (&recognizer != upwardPan_.get()) return true;
    // The swipe zone begins below the lowest visible top control. By the constraints the skip
    // button ends 12 + 28 = 40 points under the safe top, and a visible mute button ends at 40 +
    // 14 + 36 = 90, so a video moves the line down by 50. Both buttons are direct children of the
    // card, so their frames and the touch share its coordinates.
    const View& reference = muteButton_->isHidden() ? static_cast<const View&>(*skipButton_) : *muteButton_;
    const Point location = touch.location(creativeCardView_.get());
    if (location.y <= reference.frame().maxY() + kSwipeGateBelowControl) return false;
    return touchOutsideControls(touch, creativeCardView_.get(), ctaButton_.get());
}

// The pan may begin only on a ready, displayed and active splash, and only when it heads clearly
// upward. With a sideways speed of 100 the upward speed must be above 150: 160 begins, 140 does
// not.
bool QORSplashAdView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    if (&recognizer != upwardPan_.get()) return View::gestureRecognizerShouldBegin(recognizer);
    if (didFinish_ || !mediaReadyForExposure_ || !didBeginDisplay_ || !lifecycleActiveForExposure_) return false;
    const Point velocity = upwardPan_->velocity(this);
    return velocity.y < 0 && std::fabs(velocity.y) > 1.5 * std::fabs(velocity.x);
}

void QORSplashAdView::onPanUp(PanGestureRecognizer& pan) {
    if (pan.state() != GestureState::ended) return;
    const Point translation = pan.translation(this);
    if (translation.y > -kSwipeDistance || std::fabs(translation.y) <= 1.5 * std::fabs(translation.x)) return;
    if (!lifecycleActiveForExposure_) return;
    handleCTAInteraction("swipe", pan.location(this));
}

void QORSplashAdView::onTapCTA(const View& sender) {
    // The reported point is the centre of the button in this view's coordinates, not the place of
    // the finger.
    handleCTAInteraction("tap", sender.convertPointTo(sender.bounds().center(), this));
}

// Taps and swipes share these checks, so neither is recorded or routed before the media is ready,
// after the finish or without an action handler. The click is recorded before routing, which may
// take the user elsewhere.
void QORSplashAdView::handleCTAInteraction(const std::string& interaction, std::optional<Point> point) {
    if (didFinish_ || !mediaReadyForExposure_ || !model_ || !actionHandler_) return;
    recordCTAEvent("CTA_CLICK", interaction);
    routeClick(model_->displayModel, point, QORAdClickSource::cta);
}

// Writes one line to the log, and to the ad's trace when tracking is on and a trace can be had.
// CTA_SHOW is kept to one per binding; clicks are written each time. A swipe on server text gives
// "event=CTA_CLICK style=CTA_STYLE_MINIMAL textId=server animation=none interaction=swipe".
void QORSplashAdView::recordCTAEvent(const std::string& event, const std::string& interaction) {
    if (!model_) return;
    if (event == "CTA_SHOW") {
        if (didRecordCTAShow_) return;
        didRecordCTAShow_ = true;
    }
    const std::string line = "event=" + event + " style=CTA_STYLE_MINIMAL textId=" + ctaTextSource_ +
                             " animation=none interaction=" + interaction;
    const auto& data = model_->splashData;
    QORAdTracker& tracker = QORAdTracker::shared();
    if (tracker.isEnabled()) {
        if (auto trace = tracker.ensureTrace(data.traceId, data.requestId, QORAdType::splash, data.bidId)) {
            // Any event other than CTA_SHOW is filed as a click, so a new kind of event needs its
            // own stage here.
            const QORAdTraceStage stage = event == "CTA_SHOW" ? QORAdTraceStage::ctaShow : QORAdTraceStage::ctaClick;
            QORAdEventRecorder::shared().record(trace->record(stage, line, platform::Clock::current()->now()));
        }
    }
    QORLogger::shared().log(QORLogLevel::info, line, QORErrorModule::sdk, "splashCTA");
}

void QORSplashAdView::onTapSkip() {
    if (!model_ || !model_->splashData.skipEnabled) return;
    QORLogger::shared().log(QORLogLevel::debug, "splash click source=skip bid=" + model_->splashData.bidId,
                            QORErrorModule::sdk, "splashAdView");
    // The local copy keeps the coordinator alive during the call. As with the other endings, the
    // splash finishes only if the coordinator accepts the skip.
    const auto coordinator = reportCoordinator_;
    if (coordinator && coordinator->onSkip()) finishSplashDisplay(QORSplashFinishReason::skipped);
}

void QORSplashAdView::onTapMute() {
    // The button holds the mute state and the player follows it, so both must be set together.
    const bool muted = !muteButton_->isMuted();
    muteButton_->setMuted(muted);
    videoPlayerView_->setMuted(muted);
}

// For a host that takes the splash down itself. After a finish, or with no ad bound, it does
// nothing, so the host may call it without checking first.
void QORSplashAdView::finishDismissedByHost() {
    if (didFinish_ || !reportCoordinator_) return;
    if (reportCoordinator_->onDismissed()) finishSplashDisplay(QORSplashFinishReason::dismissed);
}

// Ends the show and tells the host why. The flag is set before anything else, so an ending set off
// by the steps below returns at once and the first reason stands. Measuring and timers stop before
// the host is told.
void QORSplashAdView::finishSplashDisplay(QORSplashFinishReason reason) {
    if (didFinish_) return;
    didFinish_ = true;
    // Whoever hears the finish may drop the last reference to this view.
    const auto keep = sharedFromThis();
    rippleView_->setAnimating(false);
    swipeIndicatorView_->layer().removeAnimation(QORSplashSwipeIndicatorView::kAnimationKey);
    stopMeasuring();
    if (timeoutController_) timeoutController_->cancel();
    if (countdownController_) countdownController_->stop();
    // The show is over, whatever ended it: nothing of it is reported, and its player goes.
    if (reportCoordinator_) reportCoordinator_->endShow();
    videoPlayerView_->reset();
    if (onFinished) {
        // The callback may replace or clear onFinished while it runs; calling a copy keeps the
        // running function intact.
        const auto callback = onFinished;
        callback(reason);
    }
}

// Brings the view back to its unbound state; bind and the destructor both use it. Running work is
// stopped while its controllers and the binding still exist, and only then are they dropped. A new
// per-ad flag must be cleared here, or it leaks into the next ad.
void QORSplashAdView::prepareForReuse() {
    // Raised before anything is stopped, so a guarded callback set off by the teardown itself is
    // already out of date and ignored.
    ++bindingGeneration_;
    rippleView_->setAnimating(false);
    swipeIndicatorView_->layer().removeAnimation(QORSplashSwipeIndicatorView::kAnimationKey);
    stopMeasuring();
    if (timeoutController_) timeoutController_->cancel();
    if (countdownController_) countdownController_->stop();
    if (reportCoordinator_) reportCoordinator_->onRecycle();
    timeoutController_.reset();
    countdownController_.reset();
    model_.reset();
    dropBinding();
    didBeginDisplay_ = false;
    // Clearing this lets a finished view show another ad; while it stays set, finishSplashDisplay
    // returns at once and the CTA is refused.
    didFinish_ = false;
    didStartMediaDrivenDisplayFlow_ = false;
    didReportMediaLoadFailure_ = false;
    didRecordCTAShow_ = false;
    isCoverImageReadyForVideoFallback_ = false;
    isCoverImageLoadFinishedForVideoFallback_ = false;
    pendingVideoFailureForCoverFallback_.reset();
    ctaTextSource_ = "fallback";
    ctaButton_->setAttributedTitle(std::nullopt, ControlState::normal);
    ctaButton_->setAccessibilityLabel("");
    noticeLabel_->setAttributedText(std::nullopt);
    noticeLabel_->setHidden(true);
    // The handler goes before the cancel, so a cancelled load can't report a failure for an ad
    // that is being cleared.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    imageView_->setHidden(false);
    videoPlayerView_->reset();
    videoPlayerView_->setHidden(true);
    videoPlayerView_->setVideoGravity(platform::media::VideoGravity::resizeAspectFill);
    muteButton_->setHidden(true);
    muteButton_->setMuted(true);
    // Puts the skip button back to its default, since an ad with skipEnabled off has hidden and
    // disabled it.
    skipButton_->setHidden(false);
    skipButton_->setUserInteractionEnabled(true);
}

}  // namespace qor
