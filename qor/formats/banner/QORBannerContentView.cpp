// The banner content view's structure and layout: the view tree built once, the size-driven metrics and one
// layout pass per new size, the surface appearances, the call-to-action colours and the close button's symbol.
#include "qor/formats/banner/QORBannerContentView.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/ui/ActivityIndicatorView.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/TextMetrics.h"
#include "qor/platform/media/PlayerLayer.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORMRAIDBannerWebView.h"
#include "qor/views/QORStyledImageContentView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

// Sides past this many points (and infinite ones) are taken as this many: no banner is larger, and the metrics
// stay finite.
constexpr double kBannerLayoutMaxSide = 100000;

// NaN is tested first because std::min would hand it straight back and it would spread through
// each metric. Negative sides pass through unchanged, so callers put their own floor of 1 under
// the results they divide or lay out with.
double bannerLayoutSide(double value) {
    if (std::isnan(value)) return 0;
    return std::min(value, kBannerLayoutMaxSide);
}

// A view backed by a gradient: dark at the leading edge where editorial text sits, clear at the trailing edge.
// The scrim's colours are this view's own choice: black at 0.66 under the whole of the texts keeps white text
// readable over any picture, a white one too; past the texts it fades to clear over a fifth of the width and
// leaves the rest of the picture untouched.
class QORBannerTextScrimView final : public View {
public:
    // A share of the view's width, not points: with the dark part ending at 0.5 the scrim is clear
    // from 0.7 on, the same stops makeGradient starts with.
    static constexpr double kFade = 0.2;

    // The gradient goes to the base as the view's backing layer. The static_cast in setDarkThrough
    // relies on that, so the layer must stay a GradientLayer.
    QORBannerTextScrimView() : View(makeGradient()) {}

    // Keeps the scrim dark from the leading edge to `fraction` of its width.
    void setDarkThrough(double fraction) {
        // A fraction that is not finite darkens the full width, which keeps the texts readable
        // when their end is unknown. Near the trailing edge the fade is cut short: 0.9 gives stops
        // 0, 0.9 and 1, so it runs over a tenth instead of a fifth.
        const double dark = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 1.0;
        static_cast<GradientLayer&>(layer()).setLocations(std::vector<double>{0, dark, std::min(dark + kFade, 1.0)});
    }

private:
    // Two equal dark colours give a flat part before the fade, so three colours need three
    // locations here and in setDarkThrough. The start and end points share the height 0.5, which
    // makes the gradient run straight from the leading to the trailing edge.
    static std::shared_ptr<Layer> makeGradient() {
        auto gradient = std::make_shared<GradientLayer>();
        gradient->setColors({Color::black().withAlpha(0.66), Color::black().withAlpha(0.66), Color::clear()});
        gradient->setLocations(std::vector<double>{0, 0.5, 0.7});
        gradient->setStartPoint({0, 0.5});
        gradient->setEndPoint({1, 0.5});
        return gradient;
    }
};

// Puts a constraint below required strength, so that on a very small banner the layout can give it
// up in favour of the required edges and sizes instead of ending in a conflict.
ConstraintRef highPriority(ConstraintRef constraint) {
    return withPriority(std::move(constraint), layoutPriority::defaultHigh);
}

// A card at least this high above its strip is tall: room for more lines and a button that follows the texts.
constexpr double kTallCardContentHeight = 92;
// Between a tall card's description and its button.
constexpr double kTallCardButtonGap = 12;
// The compliance label's inset from each side of its strip.
constexpr double kComplianceInset = 8;
// complianceLayoutMetrics splits the summary at exactly this text, spaces included, and puts it
// back between parts that share a line. A summary without it counts as a single part and is not
// broken.
constexpr std::string_view kCompliancePartSeparator = " | ";

}  // namespace

// Takes the height of the whole banner, strip included: 50 gives 9, 100 gives 10 and 250 is held
// at 11. A NaN height counts as 0 and gives 9, so the result can be used as a divisor in
// applyFonts.
double QORBannerContentView::LayoutMetrics::complianceFontSize(double height) {
    return std::min(std::max(0.1 * bannerLayoutSide(height), 9.0), 11.0);
}

// Derives the metrics from the size alone, without touching a view. For 320 by 50 without a strip
// the row is 50 high and compact, the scale s is 0.8, the media is 112.5 wide, the title font is
// 11, the button is 38.4 by 24 and the text gap is 8. The editorial and tall-card steps later
// overwrite parts of the result.
QORBannerContentView::LayoutMetrics QORBannerContentView::LayoutMetrics::make(double width, double height,
                                                                              bool hasCompliance,
                                                                              std::int64_t complianceLines) {
    LayoutMetrics m;
    const double w = bannerLayoutSide(width);
    const double h = bannerLayoutSide(height);
    // A request for more than two lines still gives two, and without a strip the count stays at 1
    // whatever was asked.
    m.complianceLines = hasCompliance && complianceLines > 1 ? 2 : 1;
    m.complianceHeight = hasCompliance ? std::clamp(0.22 * h, 18.0, 24.0) : 0;
    // The second line adds a full line height on top of the clamped strip, so the two-line strip
    // may pass 24. The font is taken from the same height as the label's own, which keeps strip
    // and text in step.
    if (m.complianceLines > 1) m.complianceHeight += Font::system(complianceFontSize(h)).lineHeight();
    const double W = std::max(w, 1.0);
    // What is left above the strip. The floor of 1 matters for tiny banners: a height of 10 with a
    // strip of 18 would otherwise give a media height of -8.
    const double E = std::max(h - m.complianceHeight, 1.0);
    // The scale is 1 for a row of 100 by 360 and follows the tighter of the two sides. At 300 by
    // 250 the width decides: min(2.5, 0.833) gives 0.833.
    const double s = std::clamp(std::min(E / 100, W / 360), 0.8, 1.2);
    double candidate = 0;
    if (E <= 60) {
        m.isCompact = true;
        m.mediaHeight = E;
        m.mediaLeading = 0;
        m.titleFontSize = std::clamp(0.22 * E, 10.0, 12.0);
        m.ctaHeight = std::min(0.5 * E, 24.0);
        candidate = std::max(2.25 * E, 80.0);
        m.titleToDesc = 1;
        m.ctaWidth = 48 * s;
        m.descBottom = -3;
        m.descFontSize = 9;
        m.titleTop = std::max(0.12 * E, 3.0);
    } else {
        // At 300 by 250 without a strip the inset is held at 12, which leaves a media height of
        // 226. The candidate width of 339 is then cut to 108 by the 36 percent limit below.
        const double inset = std::min(0.07 * E, 12.0);
        m.isCompact = false;
        m.mediaLeading = inset;
        m.mediaHeight = E - 2 * inset;
        m.titleFontSize = 15 * s >= 13 ? 15 * s : 13;
        m.ctaHeight = std::min(std::max(0.3 * E, 28.0), 40.0);
        candidate = 1.5 * m.mediaHeight;
        m.titleToDesc = 3 * s;
        m.ctaWidth = 72 * s;
        // Bottom and trailing offsets are negative because they are constants added to the row's
        // bottom and trailing edges, so a negative value moves inwards. Room and width sums
        // elsewhere therefore add them instead of subtracting.
        m.descBottom = -inset;
        m.descFontSize = std::max(11 * s, 10.0);
        m.titleTop = inset;
    }
    // Caps the media at 36 percent of the width so that the text column keeps the larger share on
    // narrow banners.
    m.mediaWidth = std::min(candidate, 0.36 * W);
    m.textGap = 10 * s;
    m.ctaTrailing = -12 * s;
    // The limit of 92 equals kTallCardContentHeight, on which applyTallCardMetrics and the
    // two-line strip also depend, so the two values have to change together. The single
    // description line is a start value that a tall card raises.
    m.titleLines = E >= 92 ? 2 : 1;
    m.descLines = 1;
    return m;
}

// The symbol takes 0.16 of the superview's height: 50 gives 8 and is raised to 11, 100 gives 16,
// and 250 gives 40 and is held at 18. Without a superview it is 11.
void QORBannerCloseButton::layoutSubviews() {
    QORAdCloseButton::layoutSubviews();
    double p = superview() ? std::max(0.16 * superview()->bounds().size.height, 11.0) : 11.0;
    // std::max returns its first argument when the comparison with NaN fails, so a NaN height gets
    // past the floor above and has to be caught here.
    if (std::isnan(p)) p = 11;
    p = std::min(p, 18.0);
    // Spares building the same symbol again on each layout pass. The stored size starts at 0 and p
    // is at least 11, so the first pass does set the image.
    if (p == symbolSize_) return;
    symbolSize_ = p;
    setImage(Image::systemSymbol("xmark", p, Font::Weight::regular), ControlState::normal);
}

QORBannerContentView::QORBannerContentView(const Rect& frame)
    : QORAdCardView(frame),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      imageView_(std::make_shared<QORBannerImageView>()),
      multiImageStackView_(std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{})),
      multiImageViews_{std::make_shared<QORBannerImageView>(), std::make_shared<QORBannerImageView>(),
                       std::make_shared<QORBannerImageView>()},
      videoContainerView_(std::make_shared<View>()),
      htmlMraidView_(QORMRAIDBannerWebView::make()),
      activityIndicator_(std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::medium)),
      errorLabel_(std::make_shared<Label>(Rect{})),
      blurBackgroundView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>(Rect{})),
      descLabel_(std::make_shared<Label>(Rect{})),
      ctaButton_(std::make_shared<Button>(ButtonType::system)),
      complianceContainer_(std::make_shared<View>()),
      complianceLabel_(std::make_shared<Label>(Rect{})),
      headerRow_(std::make_shared<View>()),
      textScrim_(std::make_shared<QORBannerTextScrimView>()),
      activeMetrics_(LayoutMetrics::make(320, 50, false)) {
    // The builders read the views and activeMetrics_, so both must be ready by now. The metrics
    // start as those of a 320 by 50 banner without a strip, which gives each constraint a sensible
    // constant before a real size is known.
    buildViewHierarchy();
    installImageHooks();
}

// Each builder adds its views and appends its constraints to one shared list. The order sets which
// view covers which, and it also matters for anchors and stored constraints: the texts hang on the
// picture, the button on the description, the tag on both labels, and buildArrangements uses what
// buildTexts and buildCallToAction stored in c_.
void QORBannerContentView::buildViewHierarchy() {
    setBackgroundColor(Color::clear());
    // The shadow is drawn outside the view's bounds, so masking to the bounds would cut it off.
    layer().setMasksToBounds(false);
    layer().setShadowColor(QORAdUIStyle::cardShadowColor());
    layer().setShadowOpacity(0.6);
    layer().setShadowRadius(8);
    layer().setShadowOffset({0, 2});

    // Back to front; the constraints are activated together once the whole tree stands.
    ConstraintList constraints;
    buildHeaderRow(constraints);
    buildMediaArea(constraints);
    buildTextScrim(constraints);
    buildTexts(constraints);
    buildCallToAction(constraints);
    buildHTMLArea(constraints);
    buildCornerAdTag(constraints);
    buildComplianceStrip(constraints);
    LayoutConstraint::activate(constraints);
    buildArrangements();
    // Gives the row its bottom edge, which buildHeaderRow leaves out. It has to follow
    // buildComplianceStrip because it anchors to the strip or to the banner's own edge depending
    // on whether the strip is hidden.
    updateHeaderBottomConstraint();

    addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        lifetime_.guard(this, [](QORBannerContentView& view, GestureRecognizer&) { view.onTap(); })));
    // touchUpInside now has two handlers: buildCallToAction has already registered the release of
    // the pressed look for it, and this one reports the tap.
    ctaButton_->addTarget(ControlEvent::touchUpInside,
                          lifetime_.guard(this, [](QORBannerContentView& view, Control&) { view.onTapCTAButton(); }));
    complianceContainer_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        lifetime_.guard(this, [](QORBannerContentView& view, GestureRecognizer&) { view.onTapCompliance(); })));
    // The HTML view fills the whole row, so the tag must stay above it to remain visible over a
    // page.
    headerRow_->bringSubviewToFront(*cornerAdTagView_);
}

// The row above the compliance strip that holds everything but the strip; its bottom follows the strip.
void QORBannerContentView::buildHeaderRow(ConstraintList& constraints) {
    // The bottom edge is missing on purpose: it depends on the strip's visibility and is set by
    // updateHeaderBottomConstraint.
    addConstrainedSubviews(*this, {headerRow_});
    View& header = *headerRow_;
    constraints.insert(constraints.end(), {
                                              header.topAnchor().equalTo(topAnchor()),
                                              header.leadingAnchor().equalTo(leadingAnchor()),
                                              header.trailingAnchor().equalTo(trailingAnchor()),
                                          });
}

// The picture's blurred backdrop, the picture or the row of pictures over it, and the video with its loading
// indicator and error text: one slot at the leading edge.
void QORBannerContentView::buildMediaArea(ConstraintList& constraints) {
    // The backdrop fills its slot and is clipped, since an aspect-filled picture spills over the
    // frame. The picture in front is fitted whole, so the backdrop shows in the bars left beside
    // or above it.
    blurBackgroundView_->setClipsToBounds(true);
    blurBackgroundView_->layer().setCornerRadius(8);
    blurBackgroundView_->setContentMode(ContentMode::scaleAspectFill);

    imageView_->setClipsToBounds(true);
    imageView_->layer().setCornerRadius(8);
    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setAccessibilityIdentifier("qor_banner_image");

    multiImageStackView_->setAxis(LayoutAxis::horizontal);
    multiImageStackView_->setAlignment(StackAlignment::fill);
    multiImageStackView_->setDistribution(StackDistribution::fillEqually);
    multiImageStackView_->setSpacing(2);
    multiImageStackView_->setHidden(true);
    multiImageStackView_->setAccessibilityIdentifier("qor_banner_multi_image_stack");
    // The three views share the slot equally, whatever the shape of their pictures. Filling
    // without clipping would let one picture run over its neighbour.
    for (std::size_t i = 0; i < multiImageViews_.size(); ++i) {
        multiImageViews_[i]->setContentMode(ContentMode::scaleAspectFill);
        multiImageViews_[i]->setClipsToBounds(true);
        multiImageViews_[i]->setAccessibilityIdentifier("qor_banner_multi_image_" + std::to_string(i));
        multiImageStackView_->addArrangedSubview(multiImageViews_[i]);
    }

    videoContainerView_->setAccessibilityIdentifier("qor_banner_video_container");
    activityIndicator_->setColor(Color::white());
    activityIndicator_->setHidesWhenStopped(true);
    errorLabel_->setTextColor(Color::white());
    errorLabel_->setFont(Font::system(12));
    errorLabel_->setTextAlignment(TextAlignment::center);
    errorLabel_->setNumberOfLines(2);
    errorLabel_->setHidden(true);
    videoContainerView_->setBackgroundColor(Color::black().withAlpha(0.1));
    videoContainerView_->layer().setCornerRadius(8);
    videoContainerView_->setClipsToBounds(true);

    // The order within the list is the stacking order: backdrop first, then the single picture,
    // the row of pictures and the video.
    addConstrainedSubviews(*headerRow_, {blurBackgroundView_, imageView_, multiImageStackView_, videoContainerView_});
    addConstrainedSubviews(*videoContainerView_, {activityIndicator_, errorLabel_});

    // The constraints kept in c_ are those whose constants applyMediaMetrics rewrites for a new
    // size. The others are relations that hold at any size and need no handle.
    const LayoutMetrics& m = activeMetrics_;
    View& header = *headerRow_;
    c_.blurLeading = blurBackgroundView_->leadingAnchor().equalTo(header.leadingAnchor(), m.mediaLeading);
    c_.blurWidth = blurBackgroundView_->widthAnchor().equalTo(m.mediaWidth);
    c_.blurHeight = blurBackgroundView_->heightAnchor().equalTo(m.mediaHeight);
    c_.imageLeading = imageView_->leadingAnchor().equalTo(header.leadingAnchor(), m.mediaLeading);
    c_.imageHeight = imageView_->heightAnchor().equalTo(m.mediaHeight);
    c_.imageWidth = imageView_->widthAnchor().equalTo(m.mediaWidth);
    c_.videoLeading = videoContainerView_->leadingAnchor().equalTo(header.leadingAnchor(), m.mediaLeading);
    c_.videoWidth = videoContainerView_->widthAnchor().equalTo(m.mediaWidth);
    c_.videoHeight = videoContainerView_->heightAnchor().equalTo(m.mediaHeight);
    // The row of pictures is pinned to the single picture's four edges, so it follows that view's
    // size and inset without constants of its own. The error text is at least 20 points narrower
    // than the video, which leaves 10 on each side as it is centred.
    constraints.insert(constraints.end(),
                       {
                           c_.blurLeading,
                           blurBackgroundView_->centerYAnchor().equalTo(header.centerYAnchor()),
                           c_.blurWidth,
                           c_.blurHeight,
                           c_.imageLeading,
                           imageView_->centerYAnchor().equalTo(header.centerYAnchor()),
                           c_.imageHeight,
                           c_.imageWidth,
                           multiImageStackView_->topAnchor().equalTo(imageView_->topAnchor()),
                           multiImageStackView_->leadingAnchor().equalTo(imageView_->leadingAnchor()),
                           multiImageStackView_->trailingAnchor().equalTo(imageView_->trailingAnchor()),
                           multiImageStackView_->bottomAnchor().equalTo(imageView_->bottomAnchor()),
                           c_.videoLeading,
                           videoContainerView_->centerYAnchor().equalTo(header.centerYAnchor()),
                           c_.videoWidth,
                           c_.videoHeight,
                           activityIndicator_->centerXAnchor().equalTo(videoContainerView_->centerXAnchor()),
                           activityIndicator_->centerYAnchor().equalTo(videoContainerView_->centerYAnchor()),
                           errorLabel_->centerXAnchor().equalTo(videoContainerView_->centerXAnchor()),
                           errorLabel_->centerYAnchor().equalTo(videoContainerView_->centerYAnchor()),
                           errorLabel_->widthAnchor().atMost(videoContainerView_->widthAnchor(), -20),
                       });
}

// Above the media and below the texts: the editorial look darkens the picture under them.
void QORBannerContentView::buildTextScrim(ConstraintList& constraints) {
    // The scrim covers the whole row, so with interaction on it would take touches meant for the
    // media under it.
    textScrim_->setUserInteractionEnabled(false);
    textScrim_->setAccessibilityIdentifier("qor_banner_text_scrim");
    textScrim_->setHidden(true);
    addConstrainedSubviews(*headerRow_, {textScrim_});
    View& header = *headerRow_;
    constraints.insert(constraints.end(), {
                                              textScrim_->topAnchor().equalTo(header.topAnchor()),
                                              textScrim_->leadingAnchor().equalTo(header.leadingAnchor()),
                                              textScrim_->trailingAnchor().equalTo(header.trailingAnchor()),
                                              textScrim_->bottomAnchor().equalTo(header.bottomAnchor()),
                                          });
}

void QORBannerContentView::buildTexts(ConstraintList& constraints) {
    titleLabel_->setNumberOfLines(static_cast<int>(activeMetrics_.titleLines));
    titleLabel_->setAccessibilityIdentifier("qor_banner_title");
    titleLabel_->setFont(Font::system(12, Font::Weight::medium));
    titleLabel_->setTextColor(QORAdUIStyle::titleTextColor());
    // A low resistance lets a long title be cut short instead of pushing against the button or the
    // row's edge.
    titleLabel_->setContentCompressionResistancePriority(250, LayoutAxis::horizontal);

    descLabel_->setNumberOfLines(static_cast<int>(activeMetrics_.descLines));
    descLabel_->setAccessibilityIdentifier("qor_banner_description");
    descLabel_->setFont(Font::system(10));
    descLabel_->setTextColor(QORAdUIStyle::bodyTextColor());
    addConstrainedSubviews(*headerRow_, {titleLabel_, descLabel_});

    const LayoutMetrics& m = activeMetrics_;
    View& header = *headerRow_;
    // These edges are of high but not required priority, so they can give way when the row is too
    // low for both texts. The description's bottom is an upper limit: the text may end higher, and
    // what is left over stays empty.
    c_.titleTop = highPriority(titleLabel_->topAnchor().equalTo(header.topAnchor(), m.titleTop));
    c_.imageToTitle = highPriority(titleLabel_->leadingAnchor().equalTo(imageView_->trailingAnchor(), m.textGap));
    c_.titleToDesc = highPriority(descLabel_->topAnchor().equalTo(titleLabel_->bottomAnchor(), m.titleToDesc));
    c_.descBottom = highPriority(descLabel_->bottomAnchor().atMost(header.bottomAnchor(), m.descBottom));
    // Created here but left out of the list below: it belongs to the regular arrangement, while
    // the compact one ends the title at the button. With both active the title would have two
    // trailing edges.
    c_.titleTrailing = titleLabel_->trailingAnchor().equalTo(header.trailingAnchor(), m.ctaTrailing);
    c_.descLeading = descLabel_->leadingAnchor().equalTo(titleLabel_->leadingAnchor());
    constraints.insert(constraints.end(), {
                                              c_.titleTop,
                                              c_.imageToTitle,
                                              c_.titleToDesc,
                                              c_.descLeading,
                                              c_.descBottom,
                                          });
}

void QORBannerContentView::buildCallToAction(ConstraintList& constraints) {
    ctaButton_->titleLabel().setFont(Font::system(11, Font::Weight::medium));
    ctaButton_->setAccessibilityIdentifier("qor_banner_cta");
    // The style reads the current surface appearance and tint, so this is only the first
    // application. applyFonts repeats it on each new size, and also replaces the insets set below
    // with zero.
    applyCTAStyle();
    ctaButton_->setContentEdgeInsets(EdgeInsets{.top = 4, .left = 8, .bottom = 4, .right = 8});
    ctaButton_->addTarget(ControlEvent::touchDown,
                          lifetime_.guard(this, [](QORBannerContentView& view, Control&) { view.ctaButtonPressed(); }));
    // These are the ways in which a touch that began on the button can leave it or end. Without
    // one of them the pressed look could stay on after the finger has gone.
    ctaButton_->addTarget(
        ControlEvent::touchDragExit | ControlEvent::touchUpInside | ControlEvent::touchUpOutside |
            ControlEvent::touchCancel,
        lifetime_.guard(this, [](QORBannerContentView& view, Control&) { view.ctaButtonReleased(); }));
    addConstrainedSubviews(*headerRow_, {ctaButton_});

    const LayoutMetrics& m = activeMetrics_;
    View& header = *headerRow_;
    // Only the height and width go into the list. The trailing and bottom edges are switched on by
    // the arrangements, and ctaBelowText by applyLayoutMetrics when the button follows the
    // description, so the button has one vertical position at a time.
    c_.ctaHeight = ctaButton_->heightAnchor().equalTo(m.ctaHeight);
    c_.ctaWidth = ctaButton_->widthAnchor().equalTo(m.ctaWidth);
    c_.ctaTrailing = ctaButton_->trailingAnchor().equalTo(header.trailingAnchor(), m.ctaTrailing);
    c_.ctaBottom = ctaButton_->bottomAnchor().equalTo(header.bottomAnchor(), m.descBottom);
    c_.ctaBelowText = ctaButton_->topAnchor().equalTo(descLabel_->bottomAnchor(), kTallCardButtonGap);
    constraints.insert(constraints.end(), {c_.ctaHeight, c_.ctaWidth});
}

// An MRAID page fills the whole row over the SDK's own texts.
void QORBannerContentView::buildHTMLArea(ConstraintList& constraints) {
    // Added after the texts and the button so that it covers them. Its hidden state also steers
    // later passes: a visible page switches off the scrim and sends the tag back to the corner.
    addConstrainedSubviews(*headerRow_, {htmlMraidView_});
    View& header = *headerRow_;
    constraints.insert(constraints.end(), {
                                              htmlMraidView_->topAnchor().equalTo(header.topAnchor()),
                                              htmlMraidView_->leadingAnchor().equalTo(header.leadingAnchor()),
                                              htmlMraidView_->trailingAnchor().equalTo(header.trailingAnchor()),
                                              htmlMraidView_->bottomAnchor().equalTo(header.bottomAnchor()),
                                          });
}

void QORBannerContentView::buildCornerAdTag(ConstraintList& constraints) {
    cornerAdTagView_->configureCornerBadge();
    cornerAdTagView_->setAccessibilityIdentifier("qor_banner_ad_tag");
    cornerAdTagView_->setFont(Font::system(7.5, Font::Weight::semibold));
    cornerAdTagView_->layer().setCornerRadius(3);
    addConstrainedSubviews(*headerRow_, {cornerAdTagView_});

    View& header = *headerRow_;
    // Two alternative positions for the tag: the row's bottom leading corner, or in front of the
    // description. Only the corner pair starts active; applyCornerAdTagPlacement swaps the pairs,
    // and the fixed width and height serve both.
    c_.tagLeading = cornerAdTagView_->leadingAnchor().equalTo(header.leadingAnchor(), 6);
    c_.tagBottom = cornerAdTagView_->bottomAnchor().equalTo(header.bottomAnchor(), -3);
    c_.tagBesideTextLeading = cornerAdTagView_->leadingAnchor().equalTo(titleLabel_->leadingAnchor());
    c_.tagBesideTextTop = cornerAdTagView_->topAnchor().equalTo(descLabel_->topAnchor());
    constraints.insert(constraints.end(), {
                                              c_.tagLeading,
                                              c_.tagBottom,
                                              cornerAdTagView_->widthAnchor().equalTo(cornerTagWidth),
                                              cornerAdTagView_->heightAnchor().equalTo(cornerTagHeight),
                                          });
}

void QORBannerContentView::buildComplianceStrip(ConstraintList& constraints) {
    complianceContainer_->setBackgroundColor(QORAdUIStyle::tagBackgroundColor());
    complianceContainer_->layer().setCornerRadius(0);
    complianceContainer_->setClipsToBounds(true);
    complianceContainer_->layer().setBorderWidth(0);
    complianceContainer_->layer().setBorderColor(std::nullopt);
    // The strip's hidden state is the one record of whether there is compliance text to show: the
    // row's bottom edge, the metrics and hasComplianceText read it.
    complianceContainer_->setHidden(true);
    complianceLabel_->setFont(Font::system(9));
    complianceLabel_->setTextColor(QORAdUIStyle::captionTextColor());
    complianceLabel_->setTextAlignment(TextAlignment::left);
    complianceLabel_->setNumberOfLines(1);
    complianceLabel_->setLineBreakMode(LineBreakMode::truncateTail);
    complianceLabel_->setAccessibilityIdentifier("qor_banner_compliance_label");
    complianceLabel_->setContentCompressionResistancePriority(250, LayoutAxis::horizontal);
    complianceLabel_->setContentHuggingPriority(250, LayoutAxis::horizontal);
    addConstrainedSubviews(*this, {complianceContainer_});
    addConstrainedSubviews(*complianceContainer_, {complianceLabel_});

    // Starts at 0, because the initial metrics have no strip, and gets its real height from
    // applyTextAndCTAMetrics. The label's side insets are not required, so they can yield while
    // the strip is still without a width.
    c_.complianceHeight = complianceContainer_->heightAnchor().equalTo(activeMetrics_.complianceHeight);
    constraints.insert(constraints.end(),
                       {
                           complianceContainer_->leadingAnchor().equalTo(leadingAnchor()),
                           complianceContainer_->trailingAnchor().equalTo(trailingAnchor()),
                           complianceContainer_->bottomAnchor().equalTo(bottomAnchor()),
                           c_.complianceHeight,
                           highPriority(complianceLabel_->leadingAnchor().equalTo(complianceContainer_->leadingAnchor(),
                                                                                  kComplianceInset)),
                           highPriority(complianceLabel_->trailingAnchor().equalTo(
                               complianceContainer_->trailingAnchor(), -kComplianceInset)),
                           complianceLabel_->centerYAnchor().equalTo(complianceContainer_->centerYAnchor()),
                       });
}

// Compact: the call to action beside the texts, centred in the row; regular: under them at the trailing end.
// Compact holds until the first size pass.
void QORBannerContentView::buildArrangements() {
    // The button's trailing edge is in both sets, with a constant that applyTextAndCTAMetrics
    // adapts to the active one. In the regular set the description ends at least 3 points above
    // the button, a limit that also holds when the button follows it at a gap of 12.
    View& header = *headerRow_;
    compactConstraints_ = {
        highPriority(titleLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -6)),
        highPriority(descLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -6)),
        ctaButton_->centerYAnchor().equalTo(header.centerYAnchor()),
        c_.ctaTrailing,
    };
    regularConstraints_ = {
        c_.titleTrailing,
        descLabel_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
        descLabel_->bottomAnchor().atMost(ctaButton_->topAnchor(), -3),
        c_.ctaTrailing,
        c_.ctaBottom,
    };
    LayoutConstraint::activate(compactConstraints_);
}

// Reads the first constraint of the compact set, which the regular set does not contain. Moving
// the shared ctaTrailing to the front would make this true in both arrangements.
bool QORBannerContentView::isCompactArrangementActive() const { return compactConstraints_.front()->isActive(); }

// Finds the old bottom edge by its first item and attribute instead of keeping a handle, so the
// row's bottom has to stay the first item in both constraints made below. The old ones are
// collected first and switched off after the loop, so the list is not changed while it is being
// walked.
void QORBannerContentView::updateHeaderBottomConstraint() {
    std::vector<std::shared_ptr<LayoutConstraint>> stale;
    for (const auto& constraint : constraints()) {
        if (constraint->firstItem() == headerRow_.get() && constraint->firstAttribute() == LayoutAttribute::bottom) {
            stale.push_back(constraint);
        }
    }
    LayoutConstraint::deactivate(stale);
    if (complianceContainer_->isHidden()) {
        headerRow_->bottomAnchor().equalTo(bottomAnchor())->setActive(true);
    } else {
        headerRow_->bottomAnchor().equalTo(complianceContainer_->topAnchor())->setActive(true);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

// Runs once per new size. It works out the metrics in steps that overwrite one another (base,
// editorial, tall card), applies fonts and arrangement, measures the texts to place the column,
// and then writes the constraint constants. With styled content none of these views is laid out
// here.
void QORBannerContentView::applyLayoutMetrics() {
    if (styledContent_) return;
    const Size bounds = this->bounds().size;
    // Until the view has a size of its own, the requested banner size stands in, each side
    // separately.
    const double W = bounds.width > 0 ? bounds.width : static_cast<double>(requestedBannerSize_.width);
    const double H = bounds.height > 0 ? bounds.height : static_cast<double>(requestedBannerSize_.height);
    // Only the size is compared. A change in something else the metrics depend on has to zero
    // lastLayoutSize_ first, as applySurfaceAppearance does, or this pass is skipped.
    if (W == lastLayoutSize_.width && H == lastLayoutSize_.height) return;
    lastLayoutSize_ = {W, H};

    const bool hasStrip = !complianceContainer_->isHidden();
    LayoutMetrics m = complianceLayoutMetrics(W, H, hasStrip);
    // The row above the strip, with the same floors of 1 as in make. At 300 by 250 with a one-line
    // strip of 24 it is 226 high.
    const EditorialFrame frame{std::max(bannerLayoutSide(H) - m.complianceHeight, 1.0),
                               std::max(bannerLayoutSide(W), 1.0), hasStrip};
    const bool editorial = surfaceAppearance_ == QORBannerSurfaceAppearance::editorial;
    if (editorial) applyEditorialMetrics(m, frame);
    applyTallCardMetrics(m, frame, editorial);

    applyTextColors(editorial);
    applyArrangement(m.isCompact);
    applyFonts(m, editorial, H);
    // The column's height is its texts' at their fonts.
    centreTallCardColumn(m, frame, editorial);
    // Stored only after centreTallCardColumn, which may still move the title or take the button
    // back to the bottom edge.
    activeMetrics_ = m;
    const bool below = !m.isCompact && m.ctaBelowText;
    // applyArrangement has just activated the whole regular set, ctaBottom included, so this must
    // come after it. When the button follows the description, the bottom edge is released before
    // the other constraint takes over.
    c_.ctaBottom->setActive(!m.isCompact && !below);
    c_.ctaBelowText->setActive(below);
    applyMediaMetrics(m, editorial);
    applyTextAndCTAMetrics(m);
    // Has to follow applyTextAndCTAMetrics, since for the regular editorial look it replaces the
    // trailing constants of the title and the button written there.
    applyCornerAdTagPlacement(m, editorial, frame);
    invalidateIntrinsicContentSize();
}

// The editorial look lays its texts over a picture that fills the whole banner above the strip.
void QORBannerContentView::applyEditorialMetrics(LayoutMetrics& m, const EditorialFrame& frame) {
    const double N = frame.contentHeight;
    const double width = frame.width;
    m.isCompact = N < 90;
    m.mediaWidth = width;
    m.mediaHeight = N;
    m.mediaLeading = 0;
    m.titleToDesc = 2;
    m.titleLines = 1;
    // The gap counts from the picture's trailing edge, which here is the row's full width. At a
    // width of 320 the constant is -280 in a low row, so the title starts at 40, behind the tag
    // that stands at 6; in higher rows it starts at 14.
    m.textGap = N <= 60 ? 40 - width : 14 - width;
    m.titleTop = N <= 60 ? 3 : (N < 90 ? 12 : (frame.hasStrip ? 8 : 24));
    if (N <= 60) {
        m.titleFontSize = 12;
        m.descFontSize = 9;
    } else if (N < 92) {
        m.titleFontSize = 16;
        m.descFontSize = 11;
    } else {
        m.titleFontSize = 19;
        m.descFontSize = 11;
    }
    // In rows under 90 the button is a little over half the row's height, up to 24: a row of 40
    // gives 22 and one of 50 gives 24.
    if (N < 90) {
        m.ctaHeight = std::min(0.55 * N, 24.0);
        m.descBottom = -1;
    } else {
        m.ctaHeight = 24;
        m.descBottom = -8;
    }
    m.ctaWidth = N <= 60 ? 48 : 82;
}

// A card tall enough for two title lines has room under them: the description wraps into it and the button
// follows it, so no empty field is left between the words and the button. Beside the media the button spans
// the text column; over the editorial picture it keeps its pill.
void QORBannerContentView::applyTallCardMetrics(LayoutMetrics& m, const EditorialFrame& frame, bool editorial) {
    // Leaves ctaBelowText unset for compact and low rows, so their button keeps its place beside
    // the texts or at the bottom edge.
    if (m.isCompact || frame.contentHeight < kTallCardContentHeight) return;
    m.ctaBelowText = true;
    if (editorial) {
        m.descLines = 2;
        return;
    }
    m.descLines = 3;
    // At 300 by 250 without a strip the texts start at 12 + 108 + 8.33 = 128.33 and end 10 before
    // the edge, so the button becomes 161.67 wide. The base width remains the minimum on a narrow
    // card.
    const double textLeading = m.mediaLeading + m.mediaWidth + m.textGap;
    m.ctaWidth = std::max(frame.width + m.ctaTrailing - textLeading, m.ctaWidth);
}

// Beside the media, texts and button stand as one column in the middle of the media's height; over the
// editorial picture they keep to the top and leave the rest to the picture. A column that would not fit keeps
// the button at the bottom edge.
void QORBannerContentView::centreTallCardColumn(LayoutMetrics& m, const EditorialFrame& frame, bool editorial) const {
    if (!m.ctaBelowText) return;
    const double reserve = showsCloseButton_ ? closeReserve : 0;
    // Repeats in numbers what the title's leading and trailing constraints will give, including
    // the close button's reserve, because those constants are not written yet. A change to one of
    // them must be made here too, or the measured height will not match the drawn one.
    double titleWidth = frame.width + m.ctaTrailing - reserve - (m.mediaLeading + m.mediaWidth + m.textGap);
    // The same indent that applyCornerAdTagPlacement gives the description, which makes room for
    // the tag in front of it. Over the editorial picture the tag is elsewhere, so the indent is 0.
    double descIndent = cornerTagWidth + 4;
    if (editorial) {
        titleWidth = std::min(frame.width - 80, 0.64 * frame.width);
        descIndent = 0;
    }
    // The labels already carry their fonts and line limits from applyFonts, so the heights are
    // those of the wrapped texts. The floor of 1 keeps the width positive on a very narrow card.
    const double titleHeight = titleLabel_->sizeThatFits({std::max(titleWidth, 1.0), 0}).height;
    const double descHeight = descLabel_->sizeThatFits({std::max(titleWidth - descIndent, 1.0), 0}).height;
    const double column = titleHeight + m.titleToDesc + descHeight + kTallCardButtonGap + m.ctaHeight;
    // descBottom is negative, so adding it takes the lower margin off. At 300 by 250 without a
    // strip the room is 250 - 12 - 12 = 226, the media's height.
    const double room = frame.contentHeight - m.titleTop + m.descBottom;
    if (column > room) {
        m.ctaBelowText = false;
        return;
    }
    // A column of 140 in a row of 250 starts at 55. The maximum keeps the title from rising above
    // its usual top margin.
    if (!editorial) m.titleTop = std::max(m.titleTop, (frame.contentHeight - column) / 2);
}

// The app's facts are read in full where they can be: on one line when they fit, else (on a card tall enough
// to stay tall under a second line) broken between two of their parts, no part cut in two; a small banner
// keeps its one line, shrunk and then cut at the tail.
QORBannerContentView::LayoutMetrics QORBannerContentView::complianceLayoutMetrics(double width, double height,
                                                                                  bool hasStrip) {
    // Starts with a one-line strip and moves to the two-line metrics only if a break is really
    // made. Besides returning the metrics it sets the label's text and line count, so it is not a
    // pure calculation.
    LayoutMetrics m = LayoutMetrics::make(width, height, hasStrip);
    std::string shown = complianceSummary_;
    const Font font = Font::system(LayoutMetrics::complianceFontSize(height));
    const double available = std::max(bannerLayoutSide(width) - 2 * kComplianceInset, 1.0);
    // The second line takes its height from the card, so the test below uses the row that would be
    // left under a two-line strip. If that falls under 92, the text stays on one line.
    const LayoutMetrics twoLines = LayoutMetrics::make(width, height, hasStrip, 2);
    if (hasStrip && TextMetrics::width(shown, font) > available &&
        bannerLayoutSide(height) - twoLines.complianceHeight >= kTallCardContentHeight) {
        std::vector<std::string> parts;
        // Walks from separator to separator and ends at the piece that has none after it, so there
        // is at least one part and parts.front() is valid.
        for (std::size_t at = 0;;) {
            const std::size_t end = shown.find(kCompliancePartSeparator, at);
            parts.push_back(shown.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + kCompliancePartSeparator.size();
        }
        const std::string separator(kCompliancePartSeparator);
        std::string first = parts.front();
        std::size_t used = 1;
        // Fills the first line with as many parts as fit. If "A | B" fits and "A | B | C" does
        // not, the lines become "A | B" and "C". The first part is taken unmeasured, so one that
        // is too wide by itself still stays whole on its line.
        while (used < parts.size() && TextMetrics::width(first + separator + parts[used], font) <= available) {
            first += separator + parts[used++];
        }
        // False when the summary is a single part: there is nowhere to break it, so it keeps the
        // one-line strip and is shrunk or cut there.
        if (used < parts.size()) {
            std::string rest = parts[used];
            for (std::size_t i = used + 1; i < parts.size(); ++i) rest += separator + parts[i];
            shown = first + "\n" + rest;
            m = twoLines;
        }
    }
    complianceLabel_->setNumberOfLines(static_cast<int>(m.complianceLines));
    // The text is set only when it differs, so a resize that leaves the break where it was does
    // not renew the label's content.
    if (complianceLabel_->text() != shown) complianceLabel_->setText(shown);
    return m;
}

void QORBannerContentView::applyTextColors(bool editorial) {
    // The scrim is shown only for the editorial look without a page on top. layoutSubviews takes
    // its visibility as the sign that the texts' ends have to be measured.
    textScrim_->setHidden(!(editorial && htmlMraidView_->isHidden()));
    // Over the scrim's dark edge the texts are light, as it is made for; elsewhere they take the card's colours.
    titleLabel_->setTextColor(editorial ? Color::white() : QORAdUIStyle::titleTextColor());
    descLabel_->setTextColor(editorial ? Color::white(1, 0.92) : QORAdUIStyle::bodyTextColor());
}

// The outgoing set goes first. Both sets contain the button's trailing edge, so deactivating last
// would switch off a constraint the new set has just turned on.
void QORBannerContentView::applyArrangement(bool compact) {
    if (compact) {
        LayoutConstraint::deactivate(regularConstraints_);
        LayoutConstraint::activate(compactConstraints_);
    } else {
        LayoutConstraint::deactivate(compactConstraints_);
        LayoutConstraint::activate(regularConstraints_);
    }
}

void QORBannerContentView::applyFonts(const LayoutMetrics& m, bool editorial, double height) {
    Font titleFont = Font::system(m.titleFontSize, Font::Weight::medium);
    // Where no serif variant can be had, the title keeps the system font.
    if (editorial) titleFont = titleFont.withDesign(Font::Design::serif).value_or(titleFont);
    titleLabel_->setFont(titleFont);
    titleLabel_->setNumberOfLines(static_cast<int>(m.titleLines));
    descLabel_->setFont(Font::system(m.descFontSize));
    descLabel_->setNumberOfLines(static_cast<int>(m.descLines));
    // One point below the title, held between 10 and 12: a title of 11 gives 10, and 13 or more
    // gives 12. The insets go to zero because width and height are set by constraints, so the
    // whole button is left for its words.
    ctaButton_->titleLabel().setFont(Font::system(std::clamp(m.titleFontSize - 1, 10.0, 12.0), Font::Weight::medium));
    ctaButton_->setContentEdgeInsets(EdgeInsets{.top = 0, .left = 0, .bottom = 0, .right = 0});
    // The app's facts are read in full where they can be: a strip too short for them at its size takes them
    // down to the small banner's size before it cuts the tail.
    const double stripFontSize = LayoutMetrics::complianceFontSize(height);
    complianceLabel_->setFont(Font::system(stripFontSize));
    complianceLabel_->setAdjustsFontSizeToFitWidth(true);
    // The ratio ends at 9 points for any strip: at 11 it is about 0.82, and at 9 it is 1, which
    // allows no shrinking. The font size is at least 9, so the ratio does not exceed 1.
    complianceLabel_->setMinimumScaleFactor(9.0 / stripFontSize);
    // Three quarters of the description's size, between 7 and 9: a description of 11 gives 8.25,
    // and one of 9 gives 6.75, raised to 7.
    cornerAdTagView_->setFont(
        Font::system(std::min(std::max(0.75 * m.descFontSize, 7.0), 9.0), Font::Weight::semibold));

    // Half the height rounds the editorial button into a pill, 12 for a height of 24; otherwise
    // the radius is a quarter of the height and at most 6.
    ctaButton_->layer().setCornerRadius(editorial ? 0.5 * m.ctaHeight : std::min(0.25 * m.ctaHeight, 6.0));
    applyCTAStyle();
}

void QORBannerContentView::applyMediaMetrics(const LayoutMetrics& m, bool editorial) {
    const double radius = editorial ? 0 : std::min(m.mediaHeight / 6, 8.0);
    videoContainerView_->layer().setCornerRadius(radius);
    imageView_->layer().setCornerRadius(radius);
    blurBackgroundView_->layer().setCornerRadius(radius);

    // Only the flat look draws the picture smaller than its slot. Half of the height less one
    // limits the inset so that at least a point of picture remains: 50 gives 6 and a picture 38
    // high, 9 gives 4 and a picture 1 high.
    const double inset =
        surfaceAppearance_ == QORBannerSurfaceAppearance::flat ? std::clamp((m.mediaHeight - 1) / 2, 0.0, 6.0) : 0;
    c_.blurLeading->setConstant(m.mediaLeading + inset);
    c_.imageLeading->setConstant(m.mediaLeading + inset);
    c_.videoLeading->setConstant(m.mediaLeading);
    // The inset also draws the picture's trailing edge in, and the title hangs on that edge.
    // Adding the inset here leaves the title where it would be without it.
    c_.imageToTitle->setConstant(m.textGap + inset);
    const double insetWidth = std::max(m.mediaWidth - 2 * inset, 1.0);
    const double insetHeight = std::max(m.mediaHeight - 2 * inset, 1.0);
    c_.blurWidth->setConstant(insetWidth);
    c_.blurHeight->setConstant(insetHeight);
    c_.imageWidth->setConstant(insetWidth);
    c_.imageHeight->setConstant(insetHeight);
    // The video keeps the full slot, without the inset that the picture and its backdrop get.
    c_.videoWidth->setConstant(m.mediaWidth);
    c_.videoHeight->setConstant(m.mediaHeight);
}

void QORBannerContentView::applyTextAndCTAMetrics(const LayoutMetrics& m) {
    c_.titleTop->setConstant(m.titleTop);
    c_.titleToDesc->setConstant(m.titleToDesc);
    c_.descBottom->setConstant(m.descBottom);
    c_.ctaWidth->setConstant(m.ctaWidth);
    c_.ctaHeight->setConstant(m.ctaHeight);

    const double reserve = showsCloseButton_ ? closeReserve : 0;
    // In the compact row the button moves inwards for the close control and the texts, which end
    // at the button, move with it. In the regular arrangement only the texts give way; the
    // description follows through the title's trailing edge.
    c_.ctaTrailing->setConstant(m.isCompact ? m.ctaTrailing - reserve : m.ctaTrailing);
    c_.titleTrailing->setConstant(m.ctaTrailing - reserve);
    // Button and description share one bottom margin, so they end on the same line when the button
    // stands at the bottom edge.
    c_.ctaBottom->setConstant(m.descBottom);
    c_.complianceHeight->setConstant(m.complianceHeight);
}

// The tag's corner; in the editorial look's regular arrangement also the trailing edges of the texts and the
// button over the full-width picture.
void QORBannerContentView::applyCornerAdTagPlacement(const LayoutMetrics& m, bool editorial,
                                                     const EditorialFrame& frame) {
    const double N = frame.contentHeight;
    const double width = frame.width;
    // Back to the defaults first, because the constants of an earlier look or size would otherwise
    // remain for the cases below that do not set them.
    c_.tagLeading->setConstant(6);
    c_.tagBottom->setConstant(-3);
    // Beside the picture the tag would sit on the advertiser's own words, button or icon; it goes in front of
    // the description instead. Over a full-width picture or a page it keeps the corner they leave free.
    const bool besideText = !editorial && htmlMraidView_->isHidden();
    if (besideText) {
        // One pair is released before the other is activated, as the tag's fixed size leaves no
        // room for two positions at once.
        LayoutConstraint::deactivate({c_.tagLeading, c_.tagBottom});
        LayoutConstraint::activate({c_.tagBesideTextLeading, c_.tagBesideTextTop});
    } else {
        LayoutConstraint::deactivate({c_.tagBesideTextLeading, c_.tagBesideTextTop});
        LayoutConstraint::activate({c_.tagLeading, c_.tagBottom});
    }
    c_.descLeading->setConstant(besideText ? cornerTagWidth + 4 : 0);
    // Centred on the description's first line, however many it wraps into.
    c_.tagBesideTextTop->setConstant((Font::system(m.descFontSize).lineHeight() - cornerTagHeight) / 2);

    if (editorial) {
        if (m.isCompact && N <= 60) {
            // Puts the tag's lower edge 6 points below the middle of the row: for a row of 50 the
            // constant is -19, which is 31 from the top.
            c_.tagBottom->setConstant((12 - N) / 2);
        } else if (m.isCompact) {
            c_.tagLeading->setConstant(std::max(width - 66, 6.0));
            // Taken from the bottom edge, this puts the tag's lower edge 20 points below the top
            // of the row, whatever its height.
            c_.tagBottom->setConstant(20 - N);
        } else {
            c_.tagLeading->setConstant(frame.hasStrip ? std::max(width - 66, 6.0) : 14);
            c_.tagBottom->setConstant(20 - N);
            // Moves the button to the leading side. At a width of 300 with a button of 82 the
            // constant is -204, so the button runs from 14 to 96 and starts level with the title.
            c_.ctaTrailing->setConstant(m.ctaWidth + 14 - width);
            // The text width here must match the editorial one in centreTallCardColumn. At 300 it
            // is min(220, 192) = 192, and the trailing constant of -94 ends the title at 206,
            // which is 192 from its start at 14.
            const double g = std::min(width - 80, 0.64 * width);
            c_.titleTrailing->setConstant(-(width - 14 - g));
        }
    }
    // Comes last so that a page overrides the editorial corner too. The corner constraints are the
    // active pair here, since the tag stands beside the texts only while the page is hidden.
    if (!htmlMraidView_->isHidden()) {
        // A page lays out its own texts from the top leading corner; the bottom leading corner is the one it
        // leaves free, and the tag keeps clear of the card's rounded corner there.
        c_.tagLeading->setConstant(8);
        c_.tagBottom->setConstant(-4);
    }
}

void QORBannerContentView::applySurfaceAppearance() {
    const bool plain = surfaceAppearance_ == QORBannerSurfaceAppearance::flat ||
                       surfaceAppearance_ == QORBannerSurfaceAppearance::editorial;
    layer().setCornerRadius(plain ? 0 : 16);
    layer().setBorderWidth(plain ? 0 : 1);
    layer().setShadowOpacity(plain ? 0 : 0.6);
    // The look changes the metrics but not the size. Zeroing the remembered size makes the next
    // pass run in full, which also renews the fonts, the text colours and the button's style.
    lastLayoutSize_ = {0, 0};
    setNeedsLayout();
}

// Each branch sets the background, border width and border colour, so nothing of the other look is
// left after a switch. It is called for the first build, each new size and a tint change.
void QORBannerContentView::applyCTAStyle() {
    const Color tint = tintColor();
    if (surfaceAppearance_ == QORBannerSurfaceAppearance::editorial) {
        ctaButton_->setBackgroundColor(Color::white(1, 0.86));
        ctaButton_->layer().setBorderWidth(0.75);
        ctaButton_->layer().setBorderColor(tint);
    } else {
        ctaButton_->setBackgroundColor(tint.withAlpha(0.08));
        ctaButton_->layer().setBorderWidth(0);
        ctaButton_->layer().setBorderColor(std::nullopt);
    }
    ctaButton_->setTitleColor(tint, ControlState::normal);
    ctaButton_->layer().setShadowOpacity(0);
}

void QORBannerContentView::tintColorDidChange() {
    QORAdCardView::tintColorDidChange();
    applyCTAStyle();
}

void QORBannerContentView::layoutSubviews() {
    // The constants are written before the base class lays out, so that this same pass already
    // works with them.
    applyLayoutMetrics();
    QORAdCardView::layoutSubviews();
    if (!textScrim_->isHidden() && headerRow_->bounds().size.width > 0) {
        // Where the drawn texts end (they are left-aligned), not their frames: the scrim darkens no more of
        // the picture than the texts need.
        const auto drawnEnd = [](const Label& label) {
            // The widest line is limited to the label's frame, and an empty label counts as ending
            // at its own leading edge. The labels sit in headerRow_, so the result is divided by
            // that row's width: texts ending at 180 of 300 give 0.6, and the scrim is clear from
            // 0.8.
            double widest = 0;
            for (const auto& line : label.displayedLayout().lines) widest = std::max(widest, line.width);
            return label.frame().minX() + std::min(widest, label.frame().width());
        };
        const double textEnd = std::max(drawnEnd(*titleLabel_), drawnEnd(*descLabel_));
        static_cast<QORBannerTextScrimView&>(*textScrim_).setDarkThrough(textEnd / headerRow_->bounds().size.width);
    }
    // Styled content takes the whole view, so the player and the picture row are left alone and
    // the carousel timer is not updated.
    if (styledContent_) {
        styledContent_->setFrame(bounds());
        return;
    }
    // A layer is not moved by constraints, so it has to be fitted to its container after each
    // pass.
    if (playerLayer_) {
        playerLayer_->setFrame(videoContainerView_->bounds());
        playerLayer_->setVideoGravity(platform::media::VideoGravity::resizeAspect);
    }
    updateImageCarouselTimer();
}

// Only the height is asked for, and it is the requested one, not the current one. The width is
// left to whoever places the banner.
Size QORBannerContentView::intrinsicContentSize() const {
    return {noIntrinsicMetric, static_cast<double>(requestedBannerSize_.height)};
}

bool QORBannerContentView::hasComplianceText() const { return !complianceContainer_->isHidden(); }

void QORBannerContentView::didMoveToWindow() {
    QORAdCardView::didMoveToWindow();
    // On leaving the window the timer is both stopped and dropped, so the row does not go on
    // changing out of sight. On coming back updateImageCarouselTimer decides afresh whether one is
    // needed.
    if (window() != nullptr) {
        updateImageCarouselTimer();
    } else if (imageCarouselTimer_) {
        imageCarouselTimer_->invalidate();
        imageCarouselTimer_.reset();
    }
}

// The cast down is sound because the object is this view itself. A weak pointer lets a callback
// hold on to the result without keeping the banner alive.
std::weak_ptr<QORBannerContentView> QORBannerContentView::weakSelf() {
    return std::static_pointer_cast<QORBannerContentView>(sharedFromThis());
}

}  // namespace qor
