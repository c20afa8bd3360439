/*
 * Builds a full-screen splash in code and runs it from load to tear-down. A load call goes through
 * beginLoad, which clears the state of the load before it, then sets up the call to action and
 * starts the picture or video. The media's callback leads to beginDisplay, which runs once per
 * load and starts the countdown and the hand animation and reports the exposure. Taps pass through
 * onClick to the listener, which is held weakly. A generation counter ends animation steps that a
 * reset has overtaken, and after destroy no load starts again.
 */
#include "qor/formats/splash/SplashViewLoader.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/formats/splash/QORSplashCTAPanelStyle.h"
#include "qor/formats/splash/QORSplashCountdownController.h"
#include "qor/formats/splash/QORSplashDecorationViews.h"
#include "qor/formats/splash/QORSplashDisplayModelMapper.h"
#include "qor/formats/splash/QORSplashSmallViews.h"
#include "qor/platform/files/FileManager.h"
#include "qor/platform/image/ImageSource.h"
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
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/VisualEffectView.h"
#include "qor/platform/url/URL.h"
#include "qor/reporting/APITouchInfo.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

// Absent and blank text both come back as nullopt, so callers need one test: "  abc " gives "abc",
// and three spaces give nothing.
std::optional<std::string> splashLoaderTrimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = platform::text::trimmed(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Wall-clock time in whole milliseconds; the cast drops the rest, so 12.3456 seconds become 12345.
std::int64_t splashLoaderNowMillis() {
    return static_cast<std::int64_t>(platform::Clock::current()->now().timeIntervalSince1970() * 1000);
}

// A dark veil over the bottom of the picture, under the notice, the pill and the hand, which are white: it fades
// in over a fixed height above the notice and stays dark to the bottom, so they read over a white picture too.
class SplashLoaderBottomVeil final : public View {
public:
    // Used twice: as the distance the veil reaches above the notice and as the length of the fade.
    // While both share this value, the fade ends at the notice's top edge and the text stands on
    // the dark part.
    static constexpr double kFadeHeight = 40;

    // The gradient is handed to View as its own layer and not added as a sublayer, so it takes the
    // view's size without further code.
    SplashLoaderBottomVeil() : View(std::make_shared<GradientLayer>()) {
        gradient().setColors({Color::clear(), Color::black().withAlpha(0.6), Color::black().withAlpha(0.66)});
        gradient().setLocations(std::vector<double>{0, 1, 1});
        // The veil spans the bottom of the screen and must not take touches.
        setUserInteractionEnabled(false);
    }

protected:
    void boundsSizeDidChange(Size oldSize) override {
        View::boundsSizeDidChange(oldSize);
        const double height = bounds().size.height;
        // Stops are fractions of the height, so a fixed 40 point fade has to be worked out again
        // for each size: at 200 high it ends at 0.2. At 40 or less the fade fills the whole veil,
        // which also keeps a height of zero out of the division.
        const double fade = height > kFadeHeight ? kFadeHeight / height : 1;
        gradient().setLocations(std::vector<double>{0, fade, 1});
    }

private:
    // The cast holds because the constructor passes a GradientLayer; another layer type there
    // would break it.
    GradientLayer& gradient() { return static_cast<GradientLayer&>(layer()); }
};

}  // namespace

// The first argument has no name and is not used; only the description reaches the loader.
std::shared_ptr<SplashViewLoader> SplashViewLoader::make(std::any, std::optional<std::string> desc) {
    return std::make_shared<SplashViewLoader>(std::move(desc));
}

// Holds until the next load call, which puts its own listener argument in place of this one, even
// when that argument is empty.
void SplashViewLoader::setSplashListener(std::weak_ptr<QORSplashViewLoaderListener> listener) {
    listener_ = std::move(listener);
}

// The views are all created before buildViewTree runs, because the build steps refer to each
// other's views: the notice is tied to ctaPanel_ before the panel has been added. The trimmed
// description is kept as the notice to fall back on.
SplashViewLoader::SplashViewLoader(std::optional<std::string> desc)
    : splashView_(std::make_shared<View>()),
      ctaBottomSpacingGuide_(LayoutGuide::make("splashLoaderBottomSpacing")),
      imageView_(std::make_shared<QORAdImageView>()),
      videoView_(std::make_shared<QORVideoPlayerView>()),
      skipButton_(std::make_shared<QORSplashSkipButton>()),
      muteButton_(std::make_shared<QORVideoMuteButton>()),
      ctaGlowView_(std::make_shared<View>()),
      ctaPanel_(std::make_shared<QORSplashGlassPillView>()),
      ctaBlurView_(std::make_shared<VisualEffectView>(VisualEffect::blur(BlurStyle::systemUltraThinMaterialDark))),
      ctaGradientLayer_(std::make_shared<GradientLayer>()),
      ctaButton_(std::make_shared<Button>(ButtonType::system)),
      noticeLabel_(std::make_shared<Label>()),
      bottomVeilView_(std::make_shared<SplashLoaderBottomVeil>()),
      ctaRippleView_(std::make_shared<View>()),
      ctaRippleLayer_(std::make_shared<ShapeLayer>()),
      ctaGuidanceAnchorGuide_(LayoutGuide::make("splashLoaderCTAAnchor")),
      gestureHintView_(std::make_shared<ImageView>()),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      initialNoticeText_(splashLoaderTrimmed(desc)),
      touchInfo_(std::make_shared<APITouchInfo>()) {
    buildViewTree();
}

SplashViewLoader::~SplashViewLoader() {
    // Both the countdown and the delayed hand step are handed to dispatch queues, so they are
    // ended here and not left to run out after the loader has gone.
    if (countdownController_) countdownController_->stop();
    if (ctaAttentionWorkItem_) ctaAttentionWorkItem_->cancel();
}

void SplashViewLoader::buildViewTree() {
    auto& root = *splashView_;
    root.setBackgroundColor(Color::white(0.96, 1));
    // The two guides draw nothing. One holds the gap below the pill and the other marks the point
    // that the hand and the ripple share.
    root.addLayoutGuide(ctaBottomSpacingGuide_);
    root.addLayoutGuide(ctaGuidanceAnchorGuide_);
    root.setAccessibilityIdentifier("qor_splash_loader_root");

    // Back to front; the constraints are activated together once the whole tree stands.
    ConstraintList constraints;
    buildMediaArea(constraints);
    buildNotice(constraints);
    buildTopControls(constraints);
    buildCallToAction(constraints);
    buildTouchGuidance(constraints);
    buildCornerAdTag(constraints);
    LayoutConstraint::activate(constraints);
    connectControls();
}

// The picture, or the video over it, filling the screen.
void SplashViewLoader::buildMediaArea(ConstraintList& constraints) {
    auto& root = *splashView_;
    imageView_->setContentMode(ContentMode::scaleAspectFill);
    imageView_->setClipsToBounds(true);
    imageView_->setUserInteractionEnabled(false);
    videoView_->setUserInteractionEnabled(false);
    // The picture is the starting choice; beginLoad shows one of the two and hides the other.
    videoView_->setHidden(true);
    imageView_->setAccessibilityIdentifier("qor_splash_loader_image");
    videoView_->setAccessibilityIdentifier("qor_splash_loader_video");
    addConstrainedSubviews(root, {imageView_, videoView_});
    // The list type is spelled out because the two pointers have different types, and a plain
    // braced list could not settle on one.
    for (const std::shared_ptr<View>& cover : std::initializer_list<std::shared_ptr<View>>{imageView_, videoView_}) {
        constraints.insert(constraints.end(), {
                                                  cover->topAnchor().equalTo(root.topAnchor()),
                                                  cover->leadingAnchor().equalTo(root.leadingAnchor()),
                                                  cover->trailingAnchor().equalTo(root.trailingAnchor()),
                                                  cover->bottomAnchor().equalTo(root.bottomAnchor()),
                                              });
    }
}

// The notice above the call to action, on a veil that darkens the bottom of the picture from just above it.
void SplashViewLoader::buildNotice(ConstraintList& constraints) {
    auto& root = *splashView_;
    styleSplashNoticeLabel(*noticeLabel_, 13, 0.96, 0.2);
    // Stays hidden until updateNotice gets text that is not blank.
    noticeLabel_->setHidden(true);
    noticeLabel_->setAccessibilityIdentifier("qor_splash_loader_notice");
    bottomVeilView_->setAccessibilityIdentifier("qor_splash_loader_bottom_veil");
    addConstrainedSubviews(root, {bottomVeilView_, noticeLabel_});
    // The notice hangs 20 points above the pill, which is not in the tree yet, so these
    // constraints are only collected here. The veil starts from the notice's top edge and so grows
    // with a notice of several lines.
    constraints.insert(constraints.end(), {
                                              noticeLabel_->centerXAnchor().equalTo(root.centerXAnchor()),
                                              noticeLabel_->leadingAnchor().atLeast(root.leadingAnchor(), 28),
                                              noticeLabel_->trailingAnchor().atMost(root.trailingAnchor(), -28),
                                              noticeLabel_->bottomAnchor().equalTo(ctaPanel_->topAnchor(), -20),
                                              bottomVeilView_->topAnchor().equalTo(
                                                  noticeLabel_->topAnchor(), -SplashLoaderBottomVeil::kFadeHeight),
                                              bottomVeilView_->leadingAnchor().equalTo(root.leadingAnchor()),
                                              bottomVeilView_->trailingAnchor().equalTo(root.trailingAnchor()),
                                              bottomVeilView_->bottomAnchor().equalTo(root.bottomAnchor()),
                                          });
}

// Skip at the top leading corner, mute at the trailing one.
void SplashViewLoader::buildTopControls(ConstraintList& constraints) {
    auto& root = *splashView_;
    muteButton_->setHidden(true);
    muteButton_->setMuted(true);
    // Gives the button a title before the first load; beginDisplay writes it again with that
    // load's own time.
    setSkipTitle(exposureTime_);
    skipButton_->setHidden(true);
    skipButton_->setAccessibilityIdentifier("qor_splash_loader_skip");
    muteButton_->setAccessibilityIdentifier("qor_splash_loader_mute");
    addConstrainedSubviews(root, {skipButton_, muteButton_});
    auto& safe = root.safeAreaLayoutGuide();
    // Both controls are placed from the safe area and not from the screen's edge. At 90 by 42 the
    // skip button is 2 points short of its 44 point touch height, so pointInside adds 1 above and
    // 1 below and nothing at the sides.
    constraints.insert(constraints.end(), {
                                              skipButton_->topAnchor().equalTo(safe.topAnchor(), 14),
                                              skipButton_->leadingAnchor().equalTo(safe.leadingAnchor(), 16),
                                              skipButton_->widthAnchor().equalTo(90),
                                              skipButton_->heightAnchor().equalTo(42),
                                              muteButton_->topAnchor().equalTo(safe.topAnchor(), 14),
                                              muteButton_->trailingAnchor().equalTo(safe.trailingAnchor(), -16),
                                              muteButton_->widthAnchor().equalTo(36),
                                              muteButton_->heightAnchor().equalTo(36),
                                          });
}

// The pill with its glow, blur, gradient and button. It keeps a share of the screen's height below it and of its
// width beside it, within fixed bounds.
void SplashViewLoader::buildCallToAction(ConstraintList& constraints) {
    auto& root = *splashView_;
    ctaPanel_->layer().setCornerCurve(CornerCurve::continuous);
    ctaPanel_->setClipsToBounds(true);
    // Shown by configureCTA, once there is a title and a style to show.
    ctaPanel_->setHidden(true);
    ctaGlowView_->setUserInteractionEnabled(false);
    ctaGlowView_->layer().setCornerCurve(CornerCurve::continuous);
    styleSplashCTAPanelAndButton(*ctaPanel_, *ctaButton_);
    ctaBlurView_->setUserInteractionEnabled(false);
    ctaBlurView_->setHidden(true);
    ctaBlurView_->layer().setCornerCurve(CornerCurve::continuous);
    ctaBlurView_->layer().setMasksToBounds(true);
    ctaBlurView_->setClipsToBounds(true);
    // 30 is half of the pill's fixed height of 60. layoutCTALayers works the radius out again from
    // the real bounds before the guidance starts.
    ctaBlurView_->contentView().layer().setCornerRadius(30);
    ctaBlurView_->contentView().layer().setMasksToBounds(true);
    ctaBlurView_->contentView().setClipsToBounds(true);
    ctaGradientLayer_->setCornerRadius(30);
    ctaPanel_->setAccessibilityIdentifier("qor_splash_loader_cta_glass_pill");
    ctaButton_->setAccessibilityIdentifier("qor_splash_loader_cta");

    // Added before the pill, so the glow lies behind it.
    addConstrainedSubviews(root, {ctaGlowView_, ctaPanel_});
    addConstrainedSubviews(*ctaPanel_, {ctaBlurView_, ctaButton_});
    // Index 0 puts the gradient under the layers of the blur and the button, which were added just
    // above; at the end of the list it would cover the title.
    ctaPanel_->layer().insertSublayer(ctaGradientLayer_, 0);

    auto& safe = root.safeAreaLayoutGuide();
    // The gap below the pill aims at 0.145 of the screen's height but gives way to the bounds of
    // 100 and 150, since its priority is lower than theirs. A height of 800 gives 116, while 600
    // would give 87 and is raised to 100, and 1200 would give 174 and is held at 150.
    auto& spacing = *ctaBottomSpacingGuide_;
    // The width aims at 0.78 of the screen and yields to the 48 point margins. Without side
    // insets, a 375 point screen would give 292.5, but the margins leave 279, so 279 wins; on a
    // 500 point screen they leave 404 and the share of 390 stands.
    auto& pill = *ctaPanel_;
    constraints.insert(
        constraints.end(),
        {
            spacing.bottomAnchor().equalTo(safe.bottomAnchor()),
            spacing.leadingAnchor().equalTo(root.leadingAnchor()),
            spacing.widthAnchor().equalTo(0),
            spacing.heightAnchor().atLeast(100),
            spacing.heightAnchor().atMost(150),
            withPriority(spacing.heightAnchor().equalToMultiple(root.heightAnchor(), 0.145),
                         layoutPriority::defaultHigh),
            pill.centerXAnchor().equalTo(root.centerXAnchor()),
            pill.leadingAnchor().atLeast(safe.leadingAnchor(), 48),
            pill.trailingAnchor().atMost(safe.trailingAnchor(), -48),
            pill.widthAnchor().atMostMultiple(root.widthAnchor(), 0.78),
            withPriority(pill.widthAnchor().equalToMultiple(root.widthAnchor(), 0.78), layoutPriority::defaultHigh),
            pill.heightAnchor().equalTo(60),
            pill.bottomAnchor().equalTo(spacing.topAnchor()),
            ctaGlowView_->leadingAnchor().equalTo(pill.leadingAnchor()),
            ctaGlowView_->trailingAnchor().equalTo(pill.trailingAnchor()),
            ctaGlowView_->topAnchor().equalTo(pill.topAnchor()),
            ctaGlowView_->bottomAnchor().equalTo(pill.bottomAnchor()),
            ctaButton_->topAnchor().equalTo(pill.topAnchor()),
            ctaButton_->leadingAnchor().equalTo(pill.leadingAnchor()),
            ctaButton_->trailingAnchor().equalTo(pill.trailingAnchor()),
            ctaButton_->bottomAnchor().equalTo(pill.bottomAnchor()),
            ctaBlurView_->leadingAnchor().equalTo(pill.leadingAnchor()),
            ctaBlurView_->trailingAnchor().equalTo(pill.trailingAnchor()),
            ctaBlurView_->topAnchor().equalTo(pill.topAnchor()),
            ctaBlurView_->bottomAnchor().equalTo(pill.bottomAnchor()),
        });
}

// Over the pill: the ripple across the screen and the hand that points at the pill's trailing end.
void SplashViewLoader::buildTouchGuidance(ConstraintList& constraints) {
    auto& root = *splashView_;
    // The ripple view covers the whole screen and is added after the buttons, so it would swallow
    // the taps meant for them if it took touches. The same goes for the hand, which overlaps the
    // pill.
    ctaRippleView_->setUserInteractionEnabled(false);
    ctaRippleView_->setBackgroundColor(Color::clear());
    // With no fill, only the stroke shows and the ripple is a ring.
    ctaRippleLayer_->setFillColor(Color::clear());
    ctaRippleLayer_->setLineWidth(1.5);
    ctaRippleView_->layer().addSublayer(ctaRippleLayer_);
    gestureHintView_->setImage(Image::systemSymbol("hand.point.up.left.fill", 42, Font::Weight::medium));
    gestureHintView_->setTintColor(Color::white().withAlpha(0.92));
    gestureHintView_->setContentMode(ContentMode::scaleAspectFit);
    gestureHintView_->setUserInteractionEnabled(false);
    // The hand is hidden through its alpha and not through setHidden, because the animations work
    // on the alpha.
    gestureHintView_->setAlpha(0);
    gestureHintView_->layer().setShadowColor(Color::black().withAlpha(0.35));
    gestureHintView_->layer().setShadowOpacity(0.28);
    gestureHintView_->layer().setShadowRadius(3);
    gestureHintView_->layer().setShadowOffset(Size{0, 1});
    gestureHintView_->setAccessibilityIdentifier("qor_splash_loader_gesture_hint");
    addConstrainedSubviews(root, {ctaRippleView_, gestureHintView_});

    auto& anchor = *ctaGuidanceAnchorGuide_;
    auto& pill = *ctaPanel_;
    // The anchor is a single point 38 in from the pill's trailing end. The hand's top edge sits 8
    // below it, and playCTARipple draws its rings around the same point, so moving the anchor
    // moves both together.
    constraints.insert(constraints.end(), {
                                              ctaRippleView_->leadingAnchor().equalTo(root.leadingAnchor()),
                                              ctaRippleView_->trailingAnchor().equalTo(root.trailingAnchor()),
                                              ctaRippleView_->topAnchor().equalTo(root.topAnchor()),
                                              ctaRippleView_->bottomAnchor().equalTo(root.bottomAnchor()),
                                              anchor.centerXAnchor().equalTo(pill.trailingAnchor(), -38),
                                              anchor.centerYAnchor().equalTo(pill.centerYAnchor()),
                                              anchor.widthAnchor().equalTo(1),
                                              anchor.heightAnchor().equalTo(1),
                                              gestureHintView_->centerXAnchor().equalTo(anchor.centerXAnchor()),
                                              gestureHintView_->topAnchor().equalTo(anchor.centerYAnchor(), 8),
                                              gestureHintView_->widthAnchor().equalTo(42),
                                              gestureHintView_->heightAnchor().equalTo(42),
                                          });
}

void SplashViewLoader::buildCornerAdTag(ConstraintList& constraints) {
    auto& root = *splashView_;
    // Comes before the two colours, so that those set here have the last word over the badge's
    // own.
    cornerAdTagView_->configureCornerBadge();
    // Nearly opaque: the tag sits on the bottom veil, where a thinner grey would lose its dark text.
    cornerAdTagView_->setBackgroundColor(Color::white(0.78, 0.85));
    cornerAdTagView_->setTextColor(Color::white(0.2, 0.9));
    addConstrainedSubviews(root, {cornerAdTagView_});
    auto& safe = root.safeAreaLayoutGuide();
    constraints.insert(constraints.end(), {
                                              cornerAdTagView_->trailingAnchor().equalTo(safe.trailingAnchor(), -12),
                                              cornerAdTagView_->bottomAnchor().equalTo(safe.bottomAnchor(), -10),
                                              cornerAdTagView_->widthAnchor().equalTo(32),
                                              cornerAdTagView_->heightAnchor().equalTo(18),
                                          });
}

void SplashViewLoader::connectControls() {
    // The pill listens twice. Touch down takes the guidance away at once, while the click waits
    // for the finger to lift inside, so a finger dragged off the pill ends the hand animation
    // without counting as a click.
    ctaButton_->addTarget(ControlEvent::touchUpInside,
                          lifetime_.guard(this, [](SplashViewLoader& loader, Control&) { loader.handleCTATap(); }));
    ctaButton_->addTarget(ControlEvent::touchDown, lifetime_.guard(this, [](SplashViewLoader& loader, Control&) {
        loader.handleCTATouchDown();
    }));
    skipButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](SplashViewLoader& loader, Control&) { loader.handleSkipTap(); }));
    muteButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](SplashViewLoader& loader, Control&) { loader.handleMuteTap(); }));
}

void SplashViewLoader::setSkipTitle(std::int64_t seconds) { skipButton_->updateCountdown(seconds); }

// The common start of both load calls. It returns false after destroy, before the new listener is
// stored, so such a load ends without any report.
bool SplashViewLoader::beginLoad(std::int64_t exposureTime, std::weak_ptr<QORSplashViewLoaderListener> listener,
                                 SplashType type) {
    if (destroyed_) return false;
    // At least one second: 0 and -3 both become 1.
    exposureTime_ = std::max<std::int64_t>(1, exposureTime);
    listener_ = std::move(listener);
    splashType_ = type;
    // Exposure, click and skip are each reported at most once per load; clearing the flags lets
    // the new load report them again.
    didNotifyExposure_ = false;
    didHandleCTA_ = false;
    didHandleSkip_ = false;
    didStartCTAAttentionAnimation_ = false;
    ctaConfig_.reset();
    // A countdown left from the load before would go on changing the skip title and would report
    // its end to the new listener.
    stopCountDown();
    if (type == SplashType::image) {
        videoView_->reset();
        videoView_->setHidden(true);
        muteButton_->setHidden(true);
        imageView_->setHidden(false);
    } else {
        // A picture that arrived late would call beginDisplay and start the countdown before the
        // video plays.
        imageView_->cancelImageLoad();
        imageView_->setHidden(true);
        videoView_->setHidden(false);
        muteButton_->setHidden(false);
    }
    // Both wait for their moment: the pill for configureCTA, the skip button for beginDisplay. A
    // load that fails before that leaves them hidden.
    skipButton_->setHidden(true);
    ctaPanel_->setHidden(true);
    resetCTAAttention();
    return true;
}

// Blank text empties the label as well as hiding it, so no notice of an earlier load stays behind.
void SplashViewLoader::updateNotice(const std::optional<std::string>& text) {
    const auto shown = splashLoaderTrimmed(text);
    noticeLabel_->setText(shown.value_or(""));
    noticeLabel_->setHidden(!shown);
}

// A null result means there is nobody to tell, and callers test for it. They keep the returned
// pointer until their call is over, so a host that lets go of its listener inside the callback
// does not free it while it is running.
std::shared_ptr<QORSplashViewLoaderListener> SplashViewLoader::listenerFor(std::string_view event) const {
    // The host's material carries no ad id; the kind of splash names it.
    return listener_.forEvent(
        event, splashType_ == SplashType::video ? "splash view loader (video)" : "splash view loader (image)");
}

// Reports and nothing more: it starts no display and changes no view. The first text is for the
// user and the second for debugging, and the operation names the load path.
void SplashViewLoader::fail(QORErrorCode code, const char* operation, const char* userText, const char* debugText) {
    const auto live = listenerFor("onHandleFailed");
    if (!live) return;
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    live->onHandleFailed(QORError(code, std::move(context), std::string(userText), std::string(debugText),
                                  QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request));
}

void SplashViewLoader::loadSplashAd(std::optional<std::string> url, std::int64_t exposureTime,
                                    std::weak_ptr<QORSplashViewLoaderListener> listener) {
    if (!beginLoad(exposureTime, std::move(listener), SplashType::image)) return;
    updateNotice(initialNoticeText_);
    const auto text = splashLoaderTrimmed(url);
    // Checked after beginLoad, so that the failure goes to the listener given with this call.
    if (!text) {
        fail(QORErrorCode::missingRequiredField, "splashViewLoader.image", "缺少必要字段", "image URL is empty");
        return;
    }
    // Has to come before the picture: a local file calls beginDisplay within this same call, and
    // startCTAAttention does nothing while there is no ctaConfig_.
    configureCTA(*text);
    // Both callbacks are set before the load starts, so an early result finds them. Success is
    // handled by the first and failure by the second, which ignores a true.
    imageView_->onImageLoaded = lifetime_.guard(this, [](SplashViewLoader& loader) { loader.beginDisplay(); });
    imageView_->onImageLoadFinished = lifetime_.guard(this, [](SplashViewLoader& loader, bool success) {
        if (!success) {
            loader.fail(QORErrorCode::invalidResponseFormat, "splashViewLoader.image", "响应结构异常",
                        "image load failed");
        }
    });
    if (showLocalImage(*text)) return;
    imageView_->setImageURL(*text);
}

// True when the text names a local file, which is then shown or reported unreadable.
bool SplashViewLoader::showLocalImage(const std::string& urlText) {
    const auto url = platform::URL::parse(urlText);
    // Text that does not parse, or that has another scheme, is left to the remote loader.
    if (!url || !url->isFileURL()) return false;
    const std::filesystem::path path = url->path();
    // Stays null when reading, recognising or decoding fails, so all three lead to the one report
    // below.
    std::shared_ptr<const Image> image;
    // Only a regular file within the picture cap: checked on the opened file, so no pipe, device, kernel file or
    // name swapped after a check gets past it.
    if (auto bytes = platform::FileManager::defaultManager()->readRegularFile(path, ImageRequestPool::maxDataBytes)) {
        auto data = std::make_shared<const platform::Bytes>(std::move(*bytes));
        if (auto source = platform::image::ImageSource::create(data)) {
            if (auto bitmap = source->decode()) image = Image::fromBitmap(std::move(*bitmap));
        }
    }
    if (!image) {
        // Nothing is shown, so the display does not begin.
        fail(QORErrorCode::emptyResponseData, "splashViewLoader.image", "响应数据为空", "image file is unreadable");
        // True although nothing is shown: the text did name a local file, and false would send it
        // on to the remote loader.
        return true;
    }
    // Ends a remote load from an earlier call, which could otherwise replace this picture when it
    // arrived.
    imageView_->cancelImageLoad();
    imageView_->setImage(image);
    // Called directly, without waiting for onImageLoaded. If that came as well, didNotifyExposure_
    // would let only the first call through.
    beginDisplay();
    return true;
}

void SplashViewLoader::loadSplashVideo(std::optional<VideoAsset> asset, std::optional<RespApp> respApp,
                                       std::int64_t exposureTime, std::weak_ptr<QORSplashViewLoaderListener> listener) {
    if (!beginLoad(exposureTime, std::move(listener), SplashType::video)) return;
    // The notice is the first of these that is not blank: the developer, the app's name, the
    // loader's description. A developer of two spaces with the name "Maps" shows "Maps".
    std::optional<std::string> notice = respApp ? splashLoaderTrimmed(respApp->developer) : std::nullopt;
    if (!notice && respApp) notice = splashLoaderTrimmed(respApp->name);
    updateNotice(notice ? notice : initialNoticeText_);
    // A video starts muted even if the one before was unmuted. The flag, the button and the player
    // have to agree, so all three are set, as in setMuted.
    isMuted_ = true;
    muteButton_->setMuted(true);
    videoView_->setMuted(true);
    // No asset, a blank URL and one that does not parse all leave url empty and end in the same
    // error.
    const auto text = asset ? splashLoaderTrimmed(asset->url) : std::nullopt;
    const auto url = text ? platform::URL::parse(*text) : std::nullopt;
    if (!url) {
        fail(QORErrorCode::missingRequiredField, "splashViewLoader.video", "缺少必要字段", "video URL is empty");
        return;
    }
    configureCTA(*text);
    // Being ready and playing are separate events here: onVideoStart is sent when the player is
    // ready, while the countdown and the exposure wait for onPlayStarted. A second onPlayStarted,
    // such as after a pause, finds didNotifyExposure_ set and changes nothing.
    videoView_->onReadyToPlay = lifetime_.guard(this, [](SplashViewLoader& loader) {
        if (const auto live = loader.listenerFor("onVideoStart")) live->onVideoStart();
    });
    videoView_->onPlayStarted = lifetime_.guard(this, [](SplashViewLoader& loader) { loader.beginDisplay(); });
    videoView_->onPlayCompleted = lifetime_.guard(this, [](SplashViewLoader& loader) {
        if (const auto live = loader.listenerFor("onVideoEnd")) live->onVideoEnd();
    });
    // The player's own error is passed on as it is, and not rebuilt through fail, so its code and
    // context survive.
    videoView_->onFailed = lifetime_.guard(this, [](SplashViewLoader& loader, const QORError& error) {
        if (const auto live = loader.listenerFor("onHandleFailed")) live->onHandleFailed(error);
    });
    // Comes after the callbacks and the call to action are in place, since playback leads straight
    // to beginDisplay.
    videoView_->load(*url, isMuted_);
    videoView_->play();
}

void SplashViewLoader::configureCTA(const std::string& urlText) {
    // Each call passes a fresh random id, so two loads of one URL do not give the choice the same
    // input. The config also carries the hand's delay and number of cycles, which
    // startCTAAttention reads later.
    ctaConfig_ = selectSplashCTAStyle("", "splash-view-loader", urlText, platform::Uuid::random().uuidString());
    ctaButton_->setTitle(ctaConfig_->text, ControlState::normal);
    // The styles take the gradient's frame from the panel's bounds, so the layout has to be
    // settled first. On a first load the bounds could otherwise still be empty.
    splashView_->layoutIfNeeded();
    applySplashCTAStyle(ctaConfig_->styleID, *ctaPanel_, *ctaBlurView_, *ctaGlowView_, *ctaGradientLayer_, *ctaButton_);
    ctaPanel_->setHidden(false);
}

// The one gate to the display, for pictures and videos alike. The flag is set before the rest, so
// a call that comes in meanwhile returns at once.
void SplashViewLoader::beginDisplay() {
    if (didNotifyExposure_ || destroyed_) return;
    didNotifyExposure_ = true;
    skipButton_->setHidden(false);
    setSkipTitle(exposureTime_);
    startCountdown();
    startCTAAttention();
    // The host is told last, when the skip button and the countdown are already there, so it may
    // pause or destroy the loader from inside this callback.
    if (const auto live = listenerFor("onHandleExposure")) live->onHandleExposure();
}

// Makes a new controller for each display, since the starting time is handed to its constructor.
void SplashViewLoader::startCountdown() {
    stopCountDown();
    countdownController_ = std::make_shared<QORSplashCountdownController>(
        exposureTime_, platform::DispatchQueue::makeSerial(QORSplashCountdownController::kQueueLabel));
    countdownController_->setOnTick(lifetime_.guard(
        this, [](SplashViewLoader& loader, std::int64_t remaining) { loader.setSkipTitle(remaining); }));
    // The title is set to 0 before the host hears of the end. The loader leaves the view where it
    // is; taking it away is up to the host.
    countdownController_->setOnFinished(lifetime_.guard(this, [](SplashViewLoader& loader) {
        loader.setSkipTitle(0);
        if (const auto live = loader.listenerFor("onHandleTimeOver")) live->onHandleTimeOver();
    }));
    countdownController_->start();
}

// Dropping the controller turns later pause and resume calls into no-ops for the countdown.
void SplashViewLoader::stopCountDown() {
    if (countdownController_) countdownController_->stop();
    countdownController_.reset();
}

// Also ends the hand animation. resumeCountDown does not bring it back, because
// didStartCTAAttentionAnimation_ stays set until the next load.
void SplashViewLoader::pauseCountDown() {
    if (countdownController_) countdownController_->pause();
    videoView_->pause();
    resetCTAAttention();
}

void SplashViewLoader::resumeCountDown() {
    if (countdownController_) countdownController_->resume();
    // Plays only for a video splash; after an image load, or after destroy has cleared the type,
    // the player is left alone.
    if (splashType_ == SplashType::video) videoView_->play();
}

// Moves the flag, the button and the player together. The mute button's tap ends up here too,
// through onClick.
void SplashViewLoader::setMuted(bool muted) {
    isMuted_ = muted;
    muteButton_->setMuted(muted);
    videoView_->setMuted(muted);
}

// The single entry for clicks, whether from the loader's own buttons or from the host. The call to
// action and skip count once per load, audio toggles on each call, close is reported each time,
// and a click on the main asset does nothing.
void SplashViewLoader::onClick(ClickSource source) {
    if (destroyed_) return;
    switch (source) {
        case ClickSource::cta:
            if (didHandleCTA_) return;
            // Set before the listener is called, so a host that calls onClick again from its
            // callback gets no second report.
            didHandleCTA_ = true;
            resetCTAAttention();
            if (const auto live = listenerFor("onHandleClick")) live->onHandleClick();
            return;
        case ClickSource::skip:
            if (didHandleSkip_) return;
            didHandleSkip_ = true;
            resetCTAAttention();
            if (const auto live = listenerFor("onHandleSkip")) live->onHandleSkip();
            return;
        case ClickSource::audio: setMuted(!isMuted_); return;
        case ClickSource::close:
            if (const auto live = listenerFor("onHandleClose")) live->onHandleClose();
            return;
        case ClickSource::mainAsset: return;
    }
}

void SplashViewLoader::handleCTATap() {
    // Done here as well as in onClick, which returns early on a second tap and would then leave
    // the guidance as it was.
    resetCTAAttention();
    onClick(ClickSource::cta);
}

void SplashViewLoader::handleCTATouchDown() { resetCTAAttention(); }

void SplashViewLoader::handleSkipTap() { onClick(ClickSource::skip); }

void SplashViewLoader::handleMuteTap() { onClick(ClickSource::audio); }

// Stores where and when a touch went down. Without an absolute point the local one stands in, so
// (10, 20) fills both pairs.
void SplashViewLoader::recordTouchBegan(Point point, std::optional<Point> absolutePoint) {
    if (!touchInfo_) return;
    const Point absolute = absolutePoint.value_or(point);
    const std::int64_t now = splashLoaderNowMillis();
    auto& info = *touchInfo_;
    info.downX = point.x;
    info.downY = point.y;
    info.absDownX = absolute.x;
    info.absDownY = absolute.y;
    info.downTime = now;
    // The view's size at the moment of the touch, with fractions dropped: a width of 390.5 is
    // stored as 390.
    info.slotX = static_cast<std::int64_t>(splashView_->bounds().size.width);
    info.slotY = static_cast<std::int64_t>(splashView_->bounds().size.height);
    // These three hold the latest touch, whichever kind it was; recordTouchEnded overwrites them
    // and leaves the down values alone.
    info.x = point.x;
    info.y = point.y;
    info.timestamp = now;
}

// True means the values were stored. After destroy there is no record to write to, and the answer
// is false.
bool SplashViewLoader::recordTouchEnded(Point point, std::optional<Point> absolutePoint) {
    if (!touchInfo_) return false;
    const Point absolute = absolutePoint.value_or(point);
    const std::int64_t now = splashLoaderNowMillis();
    auto& info = *touchInfo_;
    info.upX = point.x;
    info.upY = point.y;
    info.absUpX = absolute.x;
    info.absUpY = absolute.y;
    info.upTime = now;
    info.x = point.x;
    info.y = point.y;
    info.timestamp = now;
    return true;
}

// The arguments have no names because none is used: the call writes one debug line, and the
// callback is neither kept nor run.
void SplashViewLoader::startShaker(double, double, std::function<void()>) {
    QORLogger::shared().log(QORLogLevel::debug, "shake detector is Android-only in SplashViewLoader",
                            QORErrorModule::sdk, "splashViewLoader");
}

void SplashViewLoader::startShaker(double shakeSensitive, double ta, std::shared_ptr<ShakeEventListener>) {
    // The type of the empty function is spelled out because nullptr would fit the listener
    // overload just as well, and the call would be ambiguous.
    startShaker(shakeSensitive, ta, std::function<void()>{});
}

// Final for this loader, since nothing sets destroyed_ back. The countdown and the media are
// stopped first, then their callbacks are dropped, then the listener, so the sources of events are
// quiet before the receiver goes.
void SplashViewLoader::destroy() {
    stopCountDown();
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    imageView_->onImageLoaded = nullptr;
    imageView_->onImageLoadFinished = nullptr;
    videoView_->reset();
    videoView_->onReadyToPlay = nullptr;
    videoView_->onPlayStarted = nullptr;
    videoView_->onPlayCompleted = nullptr;
    videoView_->onFailed = nullptr;
    listener_ = {};
    // Later touches find no record: recordTouchBegan returns and recordTouchEnded answers false.
    touchInfo_.reset();
    splashType_.reset();
    // beginLoad, beginDisplay, onClick and the hand's steps all test this flag. The cleared flags
    // below therefore do not open the way for another exposure or click.
    destroyed_ = true;
    didNotifyExposure_ = false;
    didHandleCTA_ = false;
    didHandleSkip_ = false;
    didStartCTAAttentionAnimation_ = false;
    ctaConfig_.reset();
    resetCTAAttention();
}

// The ripple and gradient layers are not placed by constraints, so their frames are copied from
// the views by hand. The radius is half of the pill's height, 30 at 60 points, and the glow and
// blur must share it to match the pill's outline.
void SplashViewLoader::layoutCTALayers() {
    const double radius = ctaPanel_->bounds().size.height / 2;
    ctaRippleLayer_->setFrame(ctaRippleView_->bounds());
    ctaGradientLayer_->setFrame(ctaPanel_->bounds());
    ctaGradientLayer_->setCornerRadius(radius);
    ctaGradientLayer_->setMasksToBounds(true);
    ctaGlowView_->layer().setCornerRadius(radius);
    ctaBlurView_->layer().setCornerRadius(radius);
    ctaBlurView_->contentView().layer().setCornerRadius(radius);
}

void SplashViewLoader::startCTAAttention() {
    // Runs once per load, and not without a config, which holds the delay and the count.
    if (didStartCTAAttentionAnimation_ || !ctaConfig_) return;
    didStartCTAAttentionAnimation_ = true;
    // Brings the bounds up to date before layoutCTALayers copies them.
    splashView_->layoutIfNeeded();
    layoutCTALayers();
    // While the delay runs, the hand rests in place at 0.82, with nothing left of an earlier
    // animation.
    gestureHintView_->layer().removeAllAnimations();
    gestureHintView_->setTransform(AffineTransform{});
    gestureHintView_->setAlpha(0.82);
    // Copied, because destroy or a new load may clear ctaConfig_ before the delay is over.
    const std::int64_t count = ctaConfig_->handAnimationCount;
    // Kept in a member so that resetCTAAttention can cancel it during the delay.
    ctaAttentionWorkItem_ = platform::WorkItem::make(
        lifetime_.guard(this, [count](SplashViewLoader& loader) { loader.runHandCycle(count); }));
    platform::DispatchQueue::main()->asyncAfter(ctaConfig_->handAnimationDelay, ctaAttentionWorkItem_);
}

// One cycle is a chain in which each step starts the next from its completion: 0.3 seconds to
// rise, 0.18 to press, 0.22 to let go, then a wait of 0.85, 1.55 in all. With a count of 2 it runs
// for 2 and 1, and the call with 0 leaves the hand resting at 0.55.
void SplashViewLoader::runHandCycle(std::int64_t remaining) {
    if (remaining < 1) {
        gestureHintView_->setAlpha(0.55);
        return;
    }
    if (destroyed_) return;
    // The item that led here has run, so there is nothing left in it to cancel.
    ctaAttentionWorkItem_.reset();
    // Each completion compares this copy with the current counter. If it was 3 and a tap's reset
    // has made it 4, the step returns and the chain ends there.
    const std::uint64_t cycle = ctaAttentionGeneration_;
    auto& hand = *gestureHintView_;
    hand.layer().removeAllAnimations();
    // Starts unseen and 8 points low, so that the first animation fades the hand in while it rises
    // to its place.
    hand.setAlpha(0);
    hand.setTransform(AffineTransform::translation(0, 8));
    const auto options = AnimationOptions::beginFromCurrentState;
    ViewAnimator::animate(
        0.3, 0, options | AnimationOptions::curveEaseOut,
        [&hand] {
            hand.setAlpha(0.92);
            hand.setTransform(AffineTransform{});
        },
        lifetime_.guard(this, [remaining, cycle](SplashViewLoader& loader, bool) {
            // The completion's bool is ignored; the counter alone decides whether the cycle still
            // goes on.
            if (loader.destroyed_ || loader.ctaAttentionGeneration_ != cycle) return;
            auto& pressed = *loader.gestureHintView_;
            ViewAnimator::animate(
                0.18, 0, options | AnimationOptions::curveEaseIn,
                [&pressed] {
                    // Scales first and moves second, so the hand rises by the full 4 points and
                    // not by 0.92 of them.
                    pressed.setTransform(
                        AffineTransform::scale(0.92, 0.92).concatenating(AffineTransform::translation(0, -4)));
                },
                loader.lifetime_.guard(&loader, [remaining, cycle](SplashViewLoader& again, bool) {
                    if (again.destroyed_ || again.ctaAttentionGeneration_ != cycle) return;
                    // Runs when the press is complete, so the ring spreads as the hand lets go.
                    again.playCTARipple();
                    auto& released = *again.gestureHintView_;
                    ViewAnimator::animate(
                        0.22, 0, options | AnimationOptions::curveEaseOut,
                        [&released] { released.setTransform(AffineTransform{}); },
                        again.lifetime_.guard(&again, [remaining, cycle](SplashViewLoader& last, bool) {
                            if (last.destroyed_ || last.ctaAttentionGeneration_ != cycle) return;
                            // Stored like the first delay, so a reset in the pause between two
                            // cycles cancels the next one. The count goes down here and nowhere
                            // else.
                            last.ctaAttentionWorkItem_ = platform::WorkItem::make(last.lifetime_.guard(
                                &last, [remaining](SplashViewLoader& next) { next.runHandCycle(remaining - 1); }));
                            platform::DispatchQueue::main()->asyncAfter(0.85, last.ctaAttentionWorkItem_);
                        }));
                }));
        }));
}

void SplashViewLoader::playCTARipple() {
    // The guide belongs to the root, and the ripple view fills the root, so this frame can be used
    // in the ripple layer without conversion.
    const Rect frame = ctaGuidanceAnchorGuide_->layoutFrame();
    const Point centre = frame.center();
    // The ring grows from a radius of 8 to one of 30 around the same centre: at (300, 700) the
    // boxes start at (292, 692) and (270, 670).
    const Path small = Path::ellipse(Rect{centre.x - 8, centre.y - 8, 16, 16});
    const Path large = Path::ellipse(Rect{centre.x - 30, centre.y - 30, 60, 60});
    ctaRippleLayer_->removeAllAnimations();
    // The layer itself already holds the end state, the large ring at opacity 0. When the
    // animation is over and these values show again, nothing flashes up.
    ctaRippleLayer_->setPath(large);
    ctaRippleLayer_->setStrokeColor(Color::white().withAlpha(0.7));
    ctaRippleLayer_->setOpacity(0);
    LayerAnimation path;
    path.keyPath = "path";
    path.fromValue = small;
    path.toValue = large;
    path.duration = 0.55;
    LayerAnimation opacity;
    opacity.keyPath = "opacity";
    opacity.fromValue = 0.65;
    opacity.toValue = 0.0;
    opacity.duration = 0.55;
    // Grouped so that growing and fading share one easing curve and end together.
    LayerAnimation group;
    group.animations = {path, opacity};
    group.duration = 0.55;
    group.timing = TimingCurve::easeOut;
    ctaRippleLayer_->addAnimation(std::move(group), kRippleAnimationKey);
}

void SplashViewLoader::resetCTAAttention() {
    // Steps of a cycle already under way see the change and stop: a reset hand stays down.
    ++ctaAttentionGeneration_;
    if (ctaAttentionWorkItem_) ctaAttentionWorkItem_->cancel();
    ctaAttentionWorkItem_.reset();
    // Removed before the alpha and the transform are set, so the hand really ends up hidden and in
    // its place.
    gestureHintView_->layer().removeAllAnimations();
    gestureHintView_->setAlpha(0);
    gestureHintView_->setTransform(AffineTransform{});
    ctaRippleLayer_->removeAllAnimations();
    ctaRippleLayer_->setOpacity(0);
}

}  // namespace qor
