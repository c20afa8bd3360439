/*
 * Builds and runs the interstitial's card: a picture, a carousel or a video over a backdrop, above
 * a bottom panel with the brand, the call to action and a compliance line. Binding takes the sizes
 * already known, loads the pictures, fits the panel and loads the video last. Media sizes and the
 * panel's height both lead to updateMediaLayout, which sets the media heights and tells the owner
 * what card height would show them whole. Loads, playback and taps go out through callbacks, which
 * the owner sets before binding because a failure can be reported during it. Preparing for reuse
 * stops the loads, the player and the carousel.
 */
#include "qor/formats/interstitial/QORInterstitialContentView.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdLogPanelView.h"
#include "qor/views/QORAdMediaView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORVideoPosterView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

std::string interstitialTrimmed(std::string_view text) { return platform::text::trimmed(text); }

// The first candidate that is not blank, trimmed; else the fallback.
std::string interstitialFirstText(std::initializer_list<std::optional<std::string>> candidates, const char* fallback) {
    // For example nothing, then "  ", then " Play " gives "Play": an absent and a blank candidate
    // are passed over alike.
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        std::string text = interstitialTrimmed(*candidate);
        if (!text.empty()) return text;
    }
    return fallback;
}

// The failures the card finds itself, a picture that did not load and a video URL it cannot use,
// share module, domain, level and stage; only the code, the operation and the texts differ.
QORError interstitialMediaError(QORErrorCode code, const char* operation, const char* user, const char* debug) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    return QORError(code, std::move(context), user, debug, QORErrorDomain::request, QORErrorLevel::error,
                    QORErrorStage::request);
}

// Only web videos play; a text that gives no such URL is a media failure.
std::optional<platform::URL> interstitialVideoURL(const std::string& text) {
    auto url = platform::URL::parse(interstitialTrimmed(text));
    if (!url) return std::nullopt;
    // URL schemes ignore letter case, so "HTTPS" has to pass as well.
    const std::string scheme = platform::text::lowercased(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // A text can have the right scheme and still name no server to load from, so the host is
    // tested on its own.
    const auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    return url;
}

// Media heights are whole points, never negative; a height beyond any screen is kept at a finite bound.
double interstitialCeil(double value) {
    // NaN needs its own test because `value <= 0` is false for it. Infinity goes on to the next
    // line and becomes 1e7; an ordinary 609.78 becomes 610.
    if (std::isnan(value) || value <= 0) return 0;
    return std::ceil(std::min(value, 1e7));
}

}  // namespace

std::optional<double> QORInterstitialContentView::mediaAspectRatio(double width, double height) {
    // The negated form also turns NaN away, which a test for `width <= 0` would let through.
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double ratio = width / height;
    // Two valid sides can still overflow or underflow when divided: 1e300 by 1e-300 gives
    // infinity, the reverse gives zero, and mediaLayout divides by this ratio.
    if (!std::isfinite(ratio) || !(ratio > 0)) return std::nullopt;
    return ratio;
}

std::optional<QORInterstitialContentView::MediaLayout> QORInterstitialContentView::mediaLayout(
    double aspectRatio, Size cardSize, double bottomPanelHeight) {
    // Refuses zero, negative and NaN ratios, so the division below has a positive divisor.
    if (!(aspectRatio > 0)) return std::nullopt;
    // Before the first layout the card has no width; the default one still allows a first estimate
    // of the height.
    const double width = cardSize.width > 0 ? cardSize.width : kDefaultCardWidth;
    const double mediaHeight = width / aspectRatio;
    const double available = cardSize.height - bottomPanelHeight;
    // A card without a height yet, or lower than its panel, leaves nothing available; the full
    // media height is then used instead of zero or a negative one.
    const double shown = available > 0 ? std::min(available, mediaHeight) : mediaHeight;
    // The shown height is cut to the card, the preferred one is not, so the owner learns the full
    // wish and applies its own limits. A 9:16 clip on a card of 343 by 560 with an 80 pt panel is
    // 609.78 high: 480 is shown and 690 preferred. At 16:9 it is 192.94 high, which gives 193 and
    // 273.
    return MediaLayout{interstitialCeil(shown), interstitialCeil(mediaHeight + bottomPanelHeight)};
}

QORInterstitialContentView::QORInterstitialContentView(const Rect& frame)
    : View(frame),
      mediaContainer_(std::make_shared<QORAdMediaView>()),
      materialBackdropView_(std::make_shared<QORVideoBackdropView>()),
      imageView_(std::make_shared<QORAdImageView>()),
      posterView_(std::make_shared<QORVideoPosterView>()),
      playerView_(std::make_shared<QORVideoPlayerView>()),
      mediaStageGuide_(LayoutGuide::make("qor_interstitial_media_stage")),
      muteButton_(std::make_shared<QORVideoMuteButton>()),
      topScrimView_(std::make_shared<View>()),
      bottomScrimView_(std::make_shared<View>()),
      bottomPanel_(std::make_shared<View>()),
      brandIconView_(std::make_shared<QORAdImageView>()),
      titleLabel_(std::make_shared<Label>()),
      descLabel_(std::make_shared<Label>()),
      ctaButton_(std::make_shared<Button>(ButtonType::system)),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      complianceView_(std::make_shared<QORAdComplianceInfoView>()),
      logPanelView_(std::make_shared<QORAdLogPanelView>()) {
    buildInterstitialContentLayout();
}

QORInterstitialContentView::~QORInterstitialContentView() {
    // Stopped explicitly, because a repeating timer that is merely let go may stay scheduled.
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
}

std::weak_ptr<QORInterstitialContentView> QORInterstitialContentView::weakSelf() {
    // Works only once a shared_ptr owns the card, so the handlers connected during construction go
    // through lifetime_ instead.
    return std::static_pointer_cast<QORInterstitialContentView>(sharedFromThis());
}

void QORInterstitialContentView::buildInterstitialContentLayout() {
    setBackgroundColor(Color::clear());
    layer().setCornerRadius(12);
    layer().setShadowColor(QORAdUIStyle::floatingShadowColor());
    layer().setShadowRadius(QORAdUIStyle::floatingShadowRadius);
    layer().setShadowOffset(QORAdUIStyle::floatingShadowOffset);
    layer().setShadowOpacity(1.0);
    setClipsToBounds(true);

    // Back to front; the constraints are activated together once the whole tree stands.
    ConstraintList constraints;
    buildMediaContainer(constraints);
    buildMediaStage(constraints);
    buildScrims(constraints);
    buildBottomPanel(constraints);
    buildMuteButton(constraints);
    buildCornerAdTag(constraints);
    // The stage's bottom is tied to bottomPanel_, which joins the tree only in buildBottomPanel;
    // activated earlier, that constraint would link views without a common ancestor.
    LayoutConstraint::activate(constraints);
    connectControls();
    connectPlayerEvents();
    mediaContainer_->bringSubviewToFront(*cornerAdTagView_);
}

// The card's one child: everything else lies in it.
void QORInterstitialContentView::buildMediaContainer(ConstraintList& constraints) {
    mediaContainer_->setBackgroundColor(Color::white(0.96, 1));
    mediaContainer_->setClipsToBounds(true);
    addConstrainedSubviews(*this, {mediaContainer_});
    auto& c = *mediaContainer_;
    constexpr double inset = 0;
    constraints.insert(constraints.end(), {
                                              c.topAnchor().equalTo(topAnchor(), inset),
                                              c.leadingAnchor().equalTo(leadingAnchor(), inset),
                                              c.trailingAnchor().equalTo(trailingAnchor(), -inset),
                                              c.bottomAnchor().equalTo(bottomAnchor(), -inset),
                                          });
}

// The blurred backdrop over the whole card, and the picture, the video and its poster centred in the stage
// above the bottom panel.
void QORInterstitialContentView::buildMediaStage(ConstraintList& constraints) {
    // The player and its poster stay hidden until bindVideo has a playable URL, so a picture ad
    // shows neither.
    playerView_->setHidden(true);
    posterView_->setHidden(true);
    materialBackdropView_->setAccessibilityIdentifier("qor_interstitial_background_image");
    imageView_->setAccessibilityIdentifier("qor_interstitial_material_image");
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, 0.22));
    // The picture and the poster are fitted whole, and their clear background lets the backdrop
    // fill the space left beside or above them.
    for (QORAdImageView* media :
         {static_cast<QORAdImageView*>(imageView_.get()), static_cast<QORAdImageView*>(posterView_.get())}) {
        media->setContentMode(ContentMode::scaleAspectFit);
        media->setClipsToBounds(true);
        media->setBackgroundColor(Color::clear());
    }
    addConstrainedSubviews(*mediaContainer_, {materialBackdropView_, imageView_, playerView_, posterView_});
    // The stage ends where the bottom panel begins, so the media centre themselves anew when the
    // panel grows for the compliance line, with no constraint of their own to change.
    mediaContainer_->addLayoutGuide(mediaStageGuide_);

    // Both heights start at zero and get their value from updateMediaLayout once a media size is
    // known.
    imageHeightConstraint_ = imageView_->heightAnchor().equalTo(0);
    posterHeightConstraint_ = posterView_->heightAnchor().equalTo(0);
    // The media ask for their height, the card decides: its limits and the height the ad view gives it (900 and
    // up) outrank the media, which outrank a picture's own size (750).
    imageHeightConstraint_->setPriority(kMediaHeightPriority);
    posterHeightConstraint_->setPriority(kMediaHeightPriority);

    auto& c = *mediaContainer_;
    auto& s = *mediaStageGuide_;
    constraints.insert(constraints.end(), {
                                              materialBackdropView_->topAnchor().equalTo(c.topAnchor()),
                                              materialBackdropView_->leadingAnchor().equalTo(c.leadingAnchor()),
                                              materialBackdropView_->trailingAnchor().equalTo(c.trailingAnchor()),
                                              materialBackdropView_->bottomAnchor().equalTo(c.bottomAnchor()),
                                              s.topAnchor().equalTo(c.topAnchor()),
                                              s.leadingAnchor().equalTo(c.leadingAnchor()),
                                              s.trailingAnchor().equalTo(c.trailingAnchor()),
                                              s.bottomAnchor().equalTo(bottomPanel_->topAnchor()),
                                              imageView_->topAnchor().atLeast(s.topAnchor()),
                                              imageView_->leadingAnchor().equalTo(c.leadingAnchor()),
                                              imageView_->trailingAnchor().equalTo(c.trailingAnchor()),
                                              imageView_->bottomAnchor().atMost(s.bottomAnchor()),
                                              imageView_->centerYAnchor().equalTo(s.centerYAnchor()),
                                              imageHeightConstraint_,
                                              playerView_->topAnchor().equalTo(s.topAnchor()),
                                              playerView_->leadingAnchor().equalTo(c.leadingAnchor()),
                                              playerView_->trailingAnchor().equalTo(c.trailingAnchor()),
                                              playerView_->bottomAnchor().equalTo(s.bottomAnchor()),
                                              posterView_->topAnchor().atLeast(s.topAnchor()),
                                              posterView_->leadingAnchor().equalTo(c.leadingAnchor()),
                                              posterView_->trailingAnchor().equalTo(c.trailingAnchor()),
                                              posterView_->bottomAnchor().atMost(s.bottomAnchor()),
                                              posterView_->centerYAnchor().equalTo(s.centerYAnchor()),
                                              posterHeightConstraint_,
                                          });
}

// As built here the scrims are clear and zero points high, so they draw nothing; they only hold a
// place between the media and the panel.
void QORInterstitialContentView::buildScrims(ConstraintList& constraints) {
    topScrimView_->setBackgroundColor(Color::clear());
    bottomScrimView_->setBackgroundColor(Color::clear());
    addConstrainedSubviews(*mediaContainer_, {topScrimView_, bottomScrimView_});
    auto& c = *mediaContainer_;
    constraints.insert(constraints.end(), {
                                              topScrimView_->topAnchor().equalTo(c.topAnchor()),
                                              topScrimView_->leadingAnchor().equalTo(c.leadingAnchor()),
                                              topScrimView_->trailingAnchor().equalTo(c.trailingAnchor()),
                                              topScrimView_->heightAnchor().equalTo(0),
                                              bottomScrimView_->leadingAnchor().equalTo(c.leadingAnchor()),
                                              bottomScrimView_->trailingAnchor().equalTo(c.trailingAnchor()),
                                              bottomScrimView_->bottomAnchor().equalTo(c.bottomAnchor()),
                                              bottomScrimView_->heightAnchor().equalTo(0),
                                          });
}

// The brand's icon, title and description beside the call to action, the compliance line under them.
void QORInterstitialContentView::buildBottomPanel(ConstraintList& constraints) {
    bottomPanel_->setAccessibilityIdentifier("qor_interstitial_bottom_panel");
    complianceView_->setAccessibilityIdentifier("qor_interstitial_compliance");
    ctaButton_->setAccessibilityIdentifier("qor_interstitial_cta");
    bottomPanel_->layer().setCornerRadius(0);
    bottomPanel_->setClipsToBounds(true);
    // Slightly see-through, so the backdrop, which spans the whole card, shimmers through the
    // panel.
    bottomPanel_->setBackgroundColor(Color::white(1, 0.84));
    brandIconView_->setContentMode(ContentMode::scaleAspectFill);
    brandIconView_->setClipsToBounds(true);
    brandIconView_->layer().setCornerRadius(8);
    brandIconView_->setBackgroundColor(Color::white(1.0, 0.92));

    titleLabel_->setFont(Font::system(12, Font::Weight::semibold));
    titleLabel_->setTextColor(Color::rgb(0.17, 0.24, 0.35, 1));
    descLabel_->setFont(Font::system(9));
    descLabel_->setTextColor(Color::rgb(0.24, 0.29, 0.38, 0.92));
    // One line each, cut at the end: the panel has a fixed height, and a wrapped title would push
    // the compliance line out of it.
    for (Label* label : {titleLabel_.get(), descLabel_.get()}) {
        label->setNumberOfLines(1);
        label->setLineBreakMode(LineBreakMode::truncateTail);
        label->setTextAlignment(TextAlignment::left);
    }

    QORAdUIStyle::applyPrimaryCTAStyle(*ctaButton_, 15);
    ctaButton_->titleLabel().setFont(Font::system(10, Font::Weight::semibold));
    ctaButton_->titleLabel().setNumberOfLines(1);
    ctaButton_->titleLabel().setTextAlignment(TextAlignment::center);
    // The button is a fixed 68 pt wide, so a long label shrinks first, down to 0.78 of its 10 pt,
    // that is 7.8 pt.
    ctaButton_->titleLabel().setAdjustsFontSizeToFitWidth(true);
    ctaButton_->titleLabel().setMinimumScaleFactor(0.78);

    addConstrainedSubviews(*mediaContainer_, {bottomPanel_});
    addConstrainedSubviews(*bottomPanel_, {brandIconView_, titleLabel_, descLabel_, ctaButton_, complianceView_});

    // This height and the compliance line's are kept because setComplianceVisible changes them as
    // a pair; they begin in the state without a compliance line.
    bottomPanelHeightConstraint_ = bottomPanel_->heightAnchor().equalTo(kBaseBottomPanelHeight);
    complianceHeightConstraint_ = complianceView_->heightAnchor().equalTo(0);
    auto& c = *mediaContainer_;
    auto& p = *bottomPanel_;
    // The icon lies 14 to 48 pt below the panel's top, and the 30 pt button, centred on it, 16 to
    // 46 pt. The texts hang from one another instead, title, description, compliance line, so the
    // line's place follows the height of the two labels.
    constraints.insert(constraints.end(), {
                                              p.leadingAnchor().equalTo(c.leadingAnchor()),
                                              p.trailingAnchor().equalTo(c.trailingAnchor()),
                                              p.bottomAnchor().equalTo(c.bottomAnchor()),
                                              bottomPanelHeightConstraint_,
                                              brandIconView_->leadingAnchor().equalTo(p.leadingAnchor(), 12),
                                              brandIconView_->topAnchor().equalTo(p.topAnchor(), 14),
                                              brandIconView_->widthAnchor().equalTo(34),
                                              brandIconView_->heightAnchor().equalTo(34),
                                              ctaButton_->trailingAnchor().equalTo(p.trailingAnchor(), -12),
                                              ctaButton_->centerYAnchor().equalTo(brandIconView_->centerYAnchor()),
                                              ctaButton_->widthAnchor().equalTo(68),
                                              ctaButton_->heightAnchor().equalTo(30),
                                              titleLabel_->leadingAnchor().equalTo(brandIconView_->trailingAnchor(), 8),
                                              titleLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -8),
                                              titleLabel_->topAnchor().equalTo(p.topAnchor(), 15),
                                              descLabel_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                                              descLabel_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
                                              descLabel_->topAnchor().equalTo(titleLabel_->bottomAnchor(), 3),
                                              complianceView_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                                              complianceView_->trailingAnchor().equalTo(ctaButton_->trailingAnchor()),
                                              complianceView_->topAnchor().equalTo(descLabel_->bottomAnchor(), 7),
                                              complianceHeightConstraint_,
                                              complianceView_->bottomAnchor().atMost(p.bottomAnchor(), -8),
                                          });
}

// Hidden until a video is bound. It hangs on the panel's top edge, so it moves up with the panel
// when the compliance line appears.
void QORInterstitialContentView::buildMuteButton(ConstraintList& constraints) {
    muteButton_->setHidden(true);
    muteButton_->setAccessibilityIdentifier("qor_interstitial_mute");
    muteButton_->setUseCompactIconStyle(true);
    addConstrainedSubviews(*mediaContainer_, {muteButton_});
    constraints.insert(constraints.end(),
                       {
                           muteButton_->leadingAnchor().equalTo(mediaContainer_->leadingAnchor(), 12),
                           muteButton_->bottomAnchor().equalTo(bottomPanel_->topAnchor(), -8),
                           muteButton_->widthAnchor().equalTo(32),
                           muteButton_->heightAnchor().equalTo(32),
                       });
}

// Placed like the mute button, 8 pt above the panel but at the trailing edge, so the two keep
// level at their lower edges whatever the panel's height.
void QORInterstitialContentView::buildCornerAdTag(ConstraintList& constraints) {
    cornerAdTagView_->configureCornerBadge();
    addConstrainedSubviews(*mediaContainer_, {cornerAdTagView_});
    constraints.insert(constraints.end(),
                       {
                           cornerAdTagView_->trailingAnchor().equalTo(mediaContainer_->trailingAnchor(), -8),
                           cornerAdTagView_->bottomAnchor().equalTo(bottomPanel_->topAnchor(), -8),
                           cornerAdTagView_->widthAnchor().equalTo(32),
                           cornerAdTagView_->heightAnchor().equalTo(18),
                       });
}

void QORInterstitialContentView::connectControls() {
    mediaContainer_->setUserInteractionEnabled(true);
    // One recognizer on the container serves what lies in it, so the picture and the panel need
    // none of their own.
    mediaContainer_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        lifetime_.guard(this, [](QORInterstitialContentView& view, GestureRecognizer&) { view.handleTapAd(); })));
    ctaButton_->addTarget(ControlEvent::touchUpInside, lifetime_.guard(this, [](QORInterstitialContentView& view,
                                                                                Control&) { view.handleTapCTA(); }));
    muteButton_->addTarget(ControlEvent::touchUpInside, lifetime_.guard(this, [](QORInterstitialContentView& view,
                                                                                 Control&) { view.handleTapMute(); }));
    // The owner's callback is looked up when the tap comes, so it can be set, replaced or cleared
    // long after this connection, which is made once at construction.
    complianceView_->onTapAction = lifetime_.guard(this, [](QORInterstitialContentView& view) {
        if (view.onTapComplianceAction) view.onTapComplianceAction();
    });
}

// These connections are made once and outlast each ad, while the owner's callbacks behind them
// change from binding to binding. Each handler therefore tests its callback at the moment of the
// event.
void QORInterstitialContentView::connectPlayerEvents() {
    playerView_->onReadyToPlay = lifetime_.guard(this, [](QORInterstitialContentView& view) {
        if (view.onVideoReady) view.onVideoReady();
    });
    playerView_->onPlayStarted =
        lifetime_.guard(this, [](QORInterstitialContentView& view) { view.handleVideoPlayStarted(); });
    playerView_->onPlayPaused = lifetime_.guard(this, [](QORInterstitialContentView& view) {
        if (view.onVideoPaused) view.onVideoPaused();
    });
    playerView_->onPlayCompleted = lifetime_.guard(this, [](QORInterstitialContentView& view) {
        if (view.onVideoCompleted) view.onVideoCompleted();
    });
    playerView_->onVASTTrackingEvent = lifetime_.guard(this, [](QORInterstitialContentView& view, QORVideoEvent e) {
        if (view.onVASTTrackingEvent) view.onVASTTrackingEvent(e);
    });
    playerView_->onFailed = lifetime_.guard(this, [](QORInterstitialContentView& view, const QORError& error) {
        // The failure is told before the display it ends finishes.
        if (view.onVideoFailed) view.onVideoFailed(error);
        // This call makes the ad view finish, and a finished ad view ignores onVideoFailed; in the
        // reverse order the coordinator would not hear of the failure.
        if (view.onMediaLoadFailed) view.onMediaLoadFailed(error);
    });
}

void QORInterstitialContentView::layoutSubviews() {
    View::layoutSubviews();
    // The share of the media depends on the card's bounds, so it is worked out again on each
    // layout pass. With unchanged bounds the same constants result and the layout settles.
    updateMediaLayout();
}

double QORInterstitialContentView::imageHeight() const { return imageHeightConstraint_->constant(); }
double QORInterstitialContentView::posterHeight() const { return posterHeightConstraint_->constant(); }

void QORInterstitialContentView::setComplianceVisible(bool visible) {
    complianceView_->setHidden(!visible);
    complianceHeightConstraint_->setConstant(visible ? kCompactComplianceHeight : 0);
    // Stored before updateMediaLayout reads it: a higher panel takes height from the media and
    // adds the same amount to the preferred card height.
    currentBottomPanelHeight_ = visible ? kComplianceBottomPanelHeight : kBaseBottomPanelHeight;
    bottomPanelHeightConstraint_->setConstant(currentBottomPanelHeight_);
    updateMediaLayout();
}

void QORInterstitialContentView::updateMediaLayout() {
    // With no media size known the heights stay as they are and the owner is told nothing.
    if (!lastMediaAspectRatio_) return;
    const auto layout = mediaLayout(*lastMediaAspectRatio_, bounds().size, currentBottomPanelHeight_);
    if (!layout) return;
    // The picture and the poster get the same height, though an ad shows only one of them.
    imageHeightConstraint_->setConstant(layout->shownHeight);
    posterHeightConstraint_->setConstant(layout->shownHeight);
    const double preferred = layout->preferredHeight;
    // Heights are whole points, so a difference above 0.5 means at least one point. With nothing
    // reported yet the comparison is with 0, and the first height goes out.
    if (std::abs(preferred - lastPreferredHeight_.value_or(0)) > 0.5) {
        // Stored before the callback: the owner lays its view out at once, which can come back
        // here through layoutSubviews, and the stored value then prevents a second report.
        lastPreferredHeight_ = preferred;
        if (onPreferredHeightChanged) onPreferredHeightChanged(preferred);
    }
}

void QORInterstitialContentView::bind(const QORInterstitialDisplayModel& model) {
    // The active flag is kept, because the ad view starts its lifecycle controller before it binds
    // the card; clearing the flag here could leave the new carousel without a timer.
    stopImageCarousel(false);
    // Besides holding the data, this marks the card as bound: it is tested again further down,
    // after loads that may have failed and led to a reset.
    currentModel_ = model;
    const QORInterstitialAdData& data = model.interstitialData;
    const Bid& bid = model.rawBid;
    const std::optional<RespApp>& app = bid.app;
    // The app's own name goes before the ad's title, and the fixed text steps in when both are
    // blank. The description below follows the same order.
    titleLabel_->setText(interstitialFirstText({app ? app->name : std::nullopt, data.title}, "推荐内容"));
    descLabel_->setText(interstitialFirstText({app ? app->desc : std::nullopt, data.descriptionText}, "点击查看详情"));
    ctaButton_->setTitle(interstitialFirstText({data.callToAction}, "立即查看"), ControlState::normal);

    // The ad's main picture is the last resort for an icon, after the icon fields and the logo.
    const std::string icon =
        interstitialFirstText({data.iconURL, app ? app->icon : std::nullopt, bid.icon, bid.logo, data.imageURL}, "");
    if (icon.empty()) {
        // A load still running for an earlier ad would otherwise put that brand's icon on this
        // card.
        brandIconView_->cancelImageLoad();
        brandIconView_->setImage(nullptr);
    } else {
        brandIconView_->setImageURL(icon);
    }

    materialBackdropView_->reset();
    const auto weak = weakSelf();
    const auto sizeKnown = [weak](Size size) {
        if (const auto view = weak.lock()) view->updateMediaAspectRatio(size.width, size.height);
    };
    // Cleared first because the branches below do not set them all: the picture's finish handler
    // is only for ads without a video, the poster's size handler only for ads with no size from
    // the clip or the bid.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->onImageLoaded = nullptr;
    imageView_->onImageSizeDetermined = sizeKnown;
    posterView_->onImageLoadFinished = nullptr;
    posterView_->onImageSizeDetermined = nullptr;
    // Gives the card a shape before anything has loaded; the size of a loaded picture replaces it
    // later through sizeKnown.
    if (bid.w && bid.h) updateMediaAspectRatio(static_cast<double>(*bid.w), static_cast<double>(*bid.h));
    const bool video = model.videoData.has_value();
    // A video's stage takes the clip's shape; a poster cut for another screen only covers it until the first frame.
    const auto clipWidth = video ? model.videoData->videoAsset.width : std::nullopt;
    const auto clipHeight = video ? model.videoData->videoAsset.height : std::nullopt;
    // The later call wins, so the clip's size replaces the bid's: with a bid of 1080 by 1920 and a
    // clip of 1280 by 720 the ratio ends at 1.78. Both sides of the clip must be known, otherwise
    // the bid's size stays.
    if (clipWidth && clipHeight) {
        updateMediaAspectRatio(static_cast<double>(*clipWidth), static_cast<double>(*clipHeight));
    } else if (!(bid.w && bid.h)) {
        // Neither the clip nor the bid gives a size, so the poster is the one source left for the
        // shape.
        posterView_->onImageSizeDetermined = sizeKnown;
    }

    std::vector<std::string> usable;
    if (bid.images) {
        for (const std::string& image : *bid.images) {
            std::string trimmed = interstitialTrimmed(image);
            // The same filter as in the ad view's readiness check. If the two differed, an ad
            // could count as ready while one of its pictures was still to load.
            if (!trimmed.empty() && platform::text::lowercased(trimmed) != "null") usable.push_back(std::move(trimmed));
        }
    }
    bool carousel = false;
    if (!video) {
        imageView_->onImageLoadFinished = [weak](bool success) {
            if (const auto view = weak.lock()) view->handleInitialImageLoadFinished(success);
        };
        // It takes two usable pictures to make a carousel; a single one is shown as a still. With
        // a video no carousel runs, and the first picture at most serves the backdrop.
        carousel = usable.size() >= 2;
    }
    // The ad's single image URL is used only when the bid's list holds nothing usable.
    const std::string mainImage = usable.empty() ? data.imageURL : usable.front();
    configureBackdrop(model, mainImage);
    if (carousel) {
        startImageCarousel(usable);
    } else if (video) {
        // The clip and its poster are the picture: the material image behind them showed round the clip.
        imageView_->cancelImageLoad();
        imageView_->setImage(nullptr);
        imageView_->setHidden(true);
    } else {
        imageView_->setHidden(false);
        // Raised before the load begins, because handleInitialImageLoadFinished ignores a result
        // while this is false, and a result may come within the call.
        isWaitingForInitialImageLoad_ = !video;
        imageView_->setImageURL(mainImage);
    }
    // The model may have been replaced or dropped by a failure reported above.
    if (!currentModel_) return;

    complianceView_->bind(bid, data.callToAction, true, false);
    // The compliance view's hidden state after its bind decides the height of the panel, so it can
    // be read only now.
    setComplianceVisible(!complianceView_->isHidden());
    logPanelView_->setHidden(true);
    // Comes last, since an unusable URL is reported from inside this call and the owner then ends
    // the ad; nothing is left to run on a finished card.
    bindVideo(model);
}

void QORInterstitialContentView::configureBackdrop(const QORInterstitialDisplayModel& model,
                                                   const std::string& imageURL) {
    std::string cover;
    std::string videoURL;
    if (model.videoData) {
        cover = interstitialTrimmed(model.videoData->posterURL);
        videoURL = interstitialTrimmed(model.videoData->videoAsset.url);
    }
    // The poster is the first choice for the backdrop and the main picture the second. Without a
    // video the cover is the picture, and no video URL is passed on.
    if (cover.empty()) cover = interstitialTrimmed(imageURL);
    materialBackdropView_->configure(cover, videoURL);
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, 0.22));
}

void QORInterstitialContentView::updateMediaAspectRatio(double width, double height) {
    const auto ratio = mediaAspectRatio(width, height);
    // An unusable size, such as a bid of 0 by 0, is ignored and leaves the last good ratio in
    // place until a loaded picture gives a real one.
    if (!ratio) return;
    lastMediaAspectRatio_ = ratio;
    updateMediaLayout();
}

void QORInterstitialContentView::handleInitialImageLoadFinished(bool success) {
    // Only the first picture decides whether the ad is ready or has failed. Later carousel
    // pictures load into the same view and arrive here with the flag down, so one that fails in
    // mid-show does not end the ad.
    if (hasVideo() || !isWaitingForInitialImageLoad_) return;
    // Lowered before the callbacks, since a failure makes the owner finish the ad from inside the
    // call below.
    isWaitingForInitialImageLoad_ = false;
    if (success) {
        if (onMediaReadyForExposure) onMediaReadyForExposure();
        return;
    }
    if (onMediaLoadFailed) {
        onMediaLoadFailed(interstitialMediaError(QORErrorCode::invalidResponseFormat, "interstitialImageLoad",
                                                 "响应结构异常", "interstitial image load failed"));
    }
}

// Forgets the pictures as well as the timer, unlike haltImageCarousel, which leaves the list and
// the picture on screen as they are.
void QORInterstitialContentView::stopImageCarousel(bool resetActive) {
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
    carouselImageURLs_.clear();
    carouselImageIndex_ = 0;
    // Cleared only for reuse; between two bindings the flag still holds what the lifecycle last
    // said.
    if (resetActive) isImageCarouselActive_ = false;
    isWaitingForInitialImageLoad_ = false;
}

void QORInterstitialContentView::haltImageCarousel() {
    // The flag goes down along with the timer, because a tick already handed to the main queue
    // tests it before it changes the picture.
    isImageCarouselActive_ = false;
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
}

void QORInterstitialContentView::startImageCarousel(const std::vector<std::string>& urls) {
    if (urls.size() < 2) return;
    carouselImageURLs_ = urls;
    carouselImageIndex_ = 0;
    imageView_->setHidden(false);
    // The first picture speaks for the whole carousel: once it has loaded the ad is ready, and if
    // it fails the ad has failed.
    isWaitingForInitialImageLoad_ = true;
    showCarouselImage(0, false);
    // Does nothing while the card is inactive; setImageCarouselActive then starts the timer later.
    startImageCarouselTimerIfNeeded();
}

void QORInterstitialContentView::showCarouselImage(std::size_t index, bool animated) {
    if (index >= carouselImageURLs_.size()) return;
    // Copied rather than referenced: the callback below may stop the carousel, which empties the
    // list, and the transition needs a text of its own.
    const std::string url = carouselImageURLs_[index];
    // The backdrop changes with each picture, so the space round a fitted picture shows the same
    // motif.
    materialBackdropView_->configure(url, "");
    if (onCarouselImageChanged) onCarouselImageChanged(url);
    if (!animated) {
        imageView_->setImageURL(url);
        return;
    }
    // Held weakly by the transition's block, so that a block that outlives the card does not keep
    // the image view alive.
    const std::weak_ptr<QORAdImageView> image = imageView_;
    ViewAnimator::transition(*imageView_, 0.18,
                             AnimationOptions::transitionCrossDissolve | AnimationOptions::allowAnimatedContent |
                                 AnimationOptions::beginFromCurrentState,
                             [image, url] {
                                 if (const auto live = image.lock()) live->setImageURL(url);
                             });
}

void QORInterstitialContentView::startImageCarouselTimerIfNeeded() {
    // Both the start of a carousel and the return to the active state come here; the test for an
    // existing timer keeps the pictures from advancing twice per interval.
    if (!isImageCarouselActive_ || carouselImageURLs_.size() < 2 || imageCarouselTimer_) return;
    const auto weak = weakSelf();
    imageCarouselTimer_ = platform::RunLoopTimer::scheduled(kCarouselInterval, true, [weak](platform::RunLoopTimer&) {
        // The tick moves on to the main queue, where the view is looked up again, as it may be
        // gone by then.
        platform::DispatchQueue::main()->async([weak] {
            if (const auto view = weak.lock()) view->advanceImageCarousel();
        });
    });
}

void QORInterstitialContentView::advanceImageCarousel() {
    // Tested again for a tick that was queued before a stop or a new binding: an ad with a single
    // picture leaves the list empty.
    if (!isImageCarouselActive_ || carouselImageURLs_.size() < 2) return;
    // Three pictures run 0, 1, 2, 0. The size is at least 2 here, so the remainder is defined.
    carouselImageIndex_ = (carouselImageIndex_ + 1) % carouselImageURLs_.size();
    showCarouselImage(carouselImageIndex_, true);
}

void QORInterstitialContentView::setImageCarouselActive(bool active) {
    isImageCarouselActive_ = active;
    if (active) {
        startImageCarouselTimerIfNeeded();
        return;
    }
    // The list and the index are kept, so the carousel goes on from the present picture, one full
    // interval after it becomes active again.
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
}

void QORInterstitialContentView::bindVideo(const QORInterstitialDisplayModel& model) {
    if (!model.videoData) {
        // The player may still hold the clip of an earlier ad, since the card is bound again and
        // again.
        playerView_->reset();
        playerView_->setHidden(true);
        posterView_->setHidden(true);
        muteButton_->setHidden(true);
        return;
    }
    const QORVideoAdData& video = *model.videoData;
    const auto url = interstitialVideoURL(video.videoAsset.url);
    if (!url) {
        // The player, poster and mute button are put away before the failure is reported, as the
        // owner may finish the ad inside the callback.
        playerView_->reset();
        playerView_->setHidden(true);
        posterView_->setHidden(true);
        muteButton_->setHidden(true);
        if (onMediaLoadFailed) {
            onMediaLoadFailed(interstitialMediaError(QORErrorCode::missingRequiredField, "interstitialVideoLoad",
                                                     "缺少必要字段", "interstitial video url is not playable"));
        }
        return;
    }
    // Without autoplay the card is ready once its poster has loaded (at once without one): the video waits to
    // be started.
    const bool waitsForStart = !video.playbackConfig.autoplayEnabled;
    const std::string poster = interstitialTrimmed(video.posterURL);
    if (waitsForStart && !poster.empty()) {
        // The result itself is ignored: a poster that fails to load neither holds back nor ends a
        // video that can still be played. Set before the load below, whose end it waits for.
        posterView_->onImageLoadFinished = [weak = weakSelf()](bool) {
            const auto view = weak.lock();
            if (view && view->onMediaReadyForExposure) view->onMediaReadyForExposure();
        };
    }
    posterView_->setImageURL(video.posterURL);
    muteButton_->setHidden(false);
    // The button and the player start from the same value, because a later tap works out the new
    // state from the button alone.
    muteButton_->setMuted(video.playbackConfig.initialMuted);
    playerView_->load(*url, video.playbackConfig.initialMuted);
    playerView_->setHidden(false);
    posterView_->setHidden(false);
    // A video with autoplay reports nothing here; its readiness comes from handleVideoPlayStarted.
    if (waitsForStart && poster.empty() && onMediaReadyForExposure) onMediaReadyForExposure();
}

void QORInterstitialContentView::handleVideoPlayStarted() {
    posterView_->setHidden(true);
    // Goes out before the start is reported, so exposure can begin first. This may repeat an
    // earlier report, when the poster already made the card ready or playback resumes; the ad view
    // ignores the repeats.
    if (onMediaReadyForExposure) onMediaReadyForExposure();
    if (onVideoStarted) onVideoStarted();
}

void QORInterstitialContentView::pauseVideoIfNeeded() {
    if (hasVideo()) playerView_->pause();
}

void QORInterstitialContentView::startVideoIfNeeded() {
    if (hasVideo()) playerView_->play();
}

void QORInterstitialContentView::stopVideoIfNeeded() {
    if (hasVideo()) playerView_->reset();
}

void QORInterstitialContentView::setVideoMuted(bool muted) {
    muteButton_->setMuted(muted);
    playerView_->setMuted(muted);
}

void QORInterstitialContentView::handleTapAd() {
    if (onTapAd) onTapAd();
}

void QORInterstitialContentView::handleTapCTA() {
    if (onTapCTA) onTapCTA();
}

void QORInterstitialContentView::handleTapMute() {
    // The button holds the state that is toggled and the player only follows, which is why
    // setVideoMuted changes both.
    const bool muted = !muteButton_->isMuted();
    muteButton_->setMuted(muted);
    playerView_->setMuted(muted);
}

void QORInterstitialContentView::prepareForReuse() {
    stopImageCarousel(true);
    currentModel_.reset();
    // The handlers go before the loads are cancelled below, so a cancelled load cannot be taken
    // for a failure of the ad.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->onImageSizeDetermined = nullptr;
    posterView_->onImageLoadFinished = nullptr;
    posterView_->onImageSizeDetermined = nullptr;
    // The tap and video callbacks are left in place, unlike these; the ad view replaces them at
    // its next binding.
    onMediaReadyForExposure = nullptr;
    onMediaLoadFailed = nullptr;
    onPreferredHeightChanged = nullptr;
    onCarouselImageChanged = nullptr;
    imageView_->onImageLoaded = nullptr;
    // Must be empty before setComplianceVisible at the end, whose call to updateMediaLayout then
    // returns at once instead of working out heights for an ad that is gone.
    lastMediaAspectRatio_.reset();
    // Without this, a next ad with the same preferred height would report nothing to its owner.
    lastPreferredHeight_.reset();
    materialBackdropView_->reset();
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    posterView_->cancelImageLoad();
    posterView_->setImage(nullptr);
    brandIconView_->cancelImageLoad();
    brandIconView_->setImage(nullptr);
    playerView_->reset();
    playerView_->setHidden(true);
    posterView_->setHidden(true);
    muteButton_->setHidden(true);
    titleLabel_->setText("");
    descLabel_->setText("");
    ctaButton_->setTitle(std::nullopt, ControlState::normal);
    complianceView_->prepareForReuse();
    // Brings the panel back to its base height, so the next ad does not start with room for a
    // compliance line it may not have.
    setComplianceVisible(false);
}

}  // namespace qor
