// The native view's own parts: its subviews and constraints, the standard and compact layouts, the looks, and the
// card's media (one picture, rotating pictures or a muted video) with what they tell the exposure gate.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/formats/native/QORNativeAdView.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORStyledImageContentView.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;
namespace text = platform::text;

namespace {

// A view or ancestor at or below this alpha counts as invisible to the carousel, so a page faded
// almost to nothing stops the rotation just as a hidden one does.
constexpr double kNativeVisibleAlpha = 0.01;
constexpr double kNativeStandardMediaHeight = 206;
// In the compact layout this height is a wish (priority 750), not a demand: the picture gives way
// first when the cap leaves too little room.
constexpr double kNativeCompactMediaHeight = 144;
// The height of the compliance rows under the title, and also the fallback for the inline
// placement when the view has no inline summary to measure.
constexpr double kNativeComplianceHeight = 42;
// Badge, gaps and the detail button beside an inline compliance summary.
constexpr double kNativeInlineReservedWidth = 24 + 32 + 4 + 84 + 8;
// The new picture is set inside the transition's block, so the dissolve runs between the old and
// the new content; beginning from the current state lets a fade that starts early take over from
// an unfinished one.
const AnimationOptions kNativeCarouselTransition = AnimationOptions::transitionCrossDissolve |
                                                   AnimationOptions::allowAnimatedContent |
                                                   AnimationOptions::beginFromCurrentState;

}  // namespace

// ---- Construction ----------------------------------------------------------------------------------------------

void QORNativeAdView::setupViews() {
    // Taken before anything is added, so that the comparison at the end can tell this card's
    // constraints from those the base class already holds.
    const auto heldBefore = constraints();
    applyCardSurface();

    // Back to front; the constraints are activated together once the whole tree stands.
    minimumHeightConstraint_ = withPriority(heightAnchor().atLeast(300), 750);
    // This local name hides the view's own constraints() from here on, which is why the loop below
    // spells out this->.
    ConstraintList constraints{minimumHeightConstraint_};
    buildMediaArea(constraints);
    buildTitle(constraints);
    buildCompliance(constraints);
    buildActionRow(constraints);
    buildSeparator(constraints);
    buildCornerAdTag(constraints);
    LayoutConstraint::activate(constraints);
    buildArrangements();
    connectControls();
    connectVideoEvents();
    bringSubviewToFront(*cornerAdTagView_);

    // Remembers what setup added to this view. The standard arrangement is active by now and the
    // compact and inline sets are not, so the list describes the standard card; constraints
    // switched on later are not in it.
    for (const auto& constraint : this->constraints()) {
        if (std::find(heldBefore.begin(), heldBefore.end(), constraint) == heldBefore.end()) {
            defaultLayoutConstraints_.push_back(constraint);
        }
    }
}

// The picture under its blurred backdrop, and the video in front of it at the same place.
void QORNativeAdView::buildMediaArea(ConstraintList& constraints) {
    materialBackdropView_->setAccessibilityIdentifier("qor_native_material_backdrop");
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, 0.76));
    materialBackdropView_->setClipsToBounds(true);
    // Native cards sit in feeds, many at a time: the reduced blur costs a sixteenth of the full one.
    materialBackdropView_->setKeepsReducedBlur(true);

    mainImageView_->setContentMode(ContentMode::scaleAspectFill);
    mainImageView_->setClipsToBounds(true);
    mainImageView_->layer().setCornerRadius(0);
    mainImageView_->setBackgroundColor(QORAdUIStyle::secondaryBackgroundColor());
    mainImageView_->setAccessibilityIdentifier("qor_native_main_image");

    videoContainerView_->setClipsToBounds(true);
    videoContainerView_->setBackgroundColor(QORAdUIStyle::secondaryBackgroundColor());
    videoContainerView_->setHidden(true);
    videoContainerView_->setAccessibilityIdentifier("qor_native_video_container");
    videoPlayerView_->setAccessibilityIdentifier("qor_native_video_player");

    addConstrainedSubviews(*this, {materialBackdropView_, mainImageView_, videoContainerView_});
    addConstrainedSubviews(*videoContainerView_, {videoPlayerView_});

    // The picture is the frame the other media hang on: backdrop and video container follow its
    // edges and height, so changing these two constraints moves and resizes all of them together.
    // applyHeightMode changes both.
    mediaTopConstraint_ = mainImageView_->topAnchor().equalTo(topAnchor(), 10);
    mediaHeightConstraint_ = mainImageView_->heightAnchor().equalTo(kNativeStandardMediaHeight);
    constraints.insert(constraints.end(),
                       {
                           materialBackdropView_->topAnchor().equalTo(mainImageView_->topAnchor()),
                           materialBackdropView_->leadingAnchor().equalTo(mainImageView_->leadingAnchor()),
                           materialBackdropView_->trailingAnchor().equalTo(mainImageView_->trailingAnchor()),
                           materialBackdropView_->bottomAnchor().equalTo(mainImageView_->bottomAnchor()),
                           mediaTopConstraint_,
                           mainImageView_->leadingAnchor().equalTo(leadingAnchor(), 10),
                           mainImageView_->trailingAnchor().equalTo(trailingAnchor(), -10),
                           mediaHeightConstraint_,
                           mainImageView_->heightAnchor().atLeast(0),
                           videoContainerView_->topAnchor().equalTo(mainImageView_->topAnchor()),
                           videoContainerView_->leadingAnchor().equalTo(mainImageView_->leadingAnchor()),
                           videoContainerView_->trailingAnchor().equalTo(mainImageView_->trailingAnchor()),
                           videoContainerView_->heightAnchor().equalTo(mainImageView_->heightAnchor()),
                           videoPlayerView_->topAnchor().equalTo(videoContainerView_->topAnchor()),
                           videoPlayerView_->leadingAnchor().equalTo(videoContainerView_->leadingAnchor()),
                           videoPlayerView_->trailingAnchor().equalTo(videoContainerView_->trailingAnchor()),
                           videoPlayerView_->bottomAnchor().equalTo(videoContainerView_->bottomAnchor()),
                       });
}

// The title, with the advertiser's icon before it and the description under it when the ad has them (the
// compact card keeps to the title); what follows hangs under the description, which is empty without one.
void QORNativeAdView::buildTitle(ConstraintList& constraints) {
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setFont(Font::system(17));
    titleLabel_->setTextColor(QORAdUIStyle::titleTextColor());
    titleLabel_->setAccessibilityIdentifier("qor_native_title");
    // The title keeps exactly the height of its text, neither stretched nor squeezed; when
    // vertical space is short or left over, the description yields before it.
    titleLabel_->setContentHuggingPriority(1000, LayoutAxis::vertical);
    titleLabel_->setContentCompressionResistancePriority(1000, LayoutAxis::vertical);
    descriptionLabel_->setNumberOfLines(1);
    descriptionLabel_->setFont(Font::system(13));
    descriptionLabel_->setTextColor(QORAdUIStyle::bodyTextColor());
    descriptionLabel_->setAccessibilityIdentifier("qor_native_description");
    // Below the title's: the description is stretched to the icon's bottom, or collapsed when empty.
    descriptionLabel_->setContentHuggingPriority(750, LayoutAxis::vertical);
    descriptionLabel_->setContentCompressionResistancePriority(750, LayoutAxis::vertical);
    iconView_->setContentMode(ContentMode::scaleAspectFill);
    iconView_->setClipsToBounds(true);
    iconView_->layer().setCornerRadius(8);
    iconView_->setBackgroundColor(QORAdUIStyle::secondaryBackgroundColor());
    iconView_->setAccessibilityIdentifier("qor_native_icon");
    iconView_->setHidden(true);
    addConstrainedSubviews(*this, {titleLabel_, descriptionLabel_, iconView_});

    // The two leading constraints of the title are alternatives: from the card's edge, or from the
    // icon. The card starts without icon and description, so the edge one and the zero-height one
    // go into the list, while the two that depend on the icon stay off until
    // applyIconAndDescription turns them on.
    titleTopConstraint_ = titleLabel_->topAnchor().equalTo(mainImageView_->bottomAnchor(), 12);
    titleLeadingConstraint_ = titleLabel_->leadingAnchor().equalTo(leadingAnchor(), 12);
    titleBesideIconConstraint_ = titleLabel_->leadingAnchor().equalTo(iconView_->trailingAnchor(), 10);
    descriptionTopConstraint_ = descriptionLabel_->topAnchor().equalTo(titleLabel_->bottomAnchor(), 0);
    textsBelowIconConstraint_ = descriptionLabel_->bottomAnchor().atLeast(iconView_->bottomAnchor());
    descriptionCollapsedConstraint_ = descriptionLabel_->heightAnchor().equalTo(0);
    constraints.insert(constraints.end(),
                       {
                           descriptionCollapsedConstraint_,
                           titleTopConstraint_,
                           titleLeadingConstraint_,
                           titleLabel_->trailingAnchor().equalTo(trailingAnchor(), -12),
                           descriptionTopConstraint_,
                           descriptionLabel_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                           descriptionLabel_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
                           iconView_->topAnchor().equalTo(titleLabel_->topAnchor()),
                           iconView_->leadingAnchor().equalTo(leadingAnchor(), 12),
                           iconView_->widthAnchor().equalTo(40),
                           iconView_->heightAnchor().equalTo(40),
                       });
}

// Fills or clears both parts from the model. A maximum height or a missing model leaves both texts
// empty, so the same path that shows them also hides them when the card turns compact. Blank
// values are trimmed to empty and count as absent.
void QORNativeAdView::applyIconAndDescription() {
    const bool standard = !maximumHeight_.has_value() && model_.has_value();
    const std::string description = standard ? text::trimmed(model_->nativeData.descriptionText) : std::string();
    const std::string icon = standard ? text::trimmed(model_->nativeData.iconURL) : std::string();
    descriptionLabel_->setText(description);
    descriptionLabel_->setHidden(description.empty());
    descriptionTopConstraint_->setConstant(description.empty() ? 0 : 4);
    if (icon.empty()) {
        iconView_->cancelImageLoad();
        iconView_->setImage(nullptr);
    } else if (iconView_->currentURLString() != icon) {
        // Reached only for a different address, so applying the height mode again does not load
        // the same icon twice.
        iconView_->setImageURL(icon);
    }
    iconView_->setHidden(icon.empty());
    // What goes off first: the engine checks each constraint as it comes on.
    for (const bool on : {false, true}) {
        // With an icon and no description, the first pass releases the title's edge constraint and
        // the zero height, and the second ties the title to the icon and the description's bottom
        // to the icon's. The empty description then still holds the space down to the icon's
        // bottom, so what follows does not slide under it. Without either, the first pass releases
        // the icon's constraints and the second restores the edge and the zero height.
        if (icon.empty() != on) {
            titleBesideIconConstraint_->setActive(on);
            textsBelowIconConstraint_->setActive(on);
        }
        if (icon.empty() == on) titleLeadingConstraint_->setActive(on);
        if ((description.empty() && icon.empty()) == on) descriptionCollapsedConstraint_->setActive(on);
    }
}

// Its sides follow the arrangement: under the title, or inline between the ad tag and the detail button.
void QORNativeAdView::buildCompliance(ConstraintList& constraints) {
    complianceView_->setAccessibilityIdentifier("qor_native_compliance");
    addConstrainedSubviews(*this, {complianceView_});
    // Its constant is rewritten by updateComplianceLayout and, for the inline placement, by
    // layoutSubviews; the constraint itself stays active, and a hidden view gets 0.
    complianceHeightConstraint_ = complianceView_->heightAnchor().equalTo(kNativeComplianceHeight);
    complianceTopConstraint_ = complianceView_->topAnchor().equalTo(descriptionLabel_->bottomAnchor(), 8);
    constraints.insert(constraints.end(), {complianceHeightConstraint_, complianceTopConstraint_});
}

// The detail button and the close button; where they sit follows the arrangement.
void QORNativeAdView::buildActionRow(ConstraintList& constraints) {
    detailButton_->setTitleColor(QORAdUIStyle::primaryCTAColor(), ControlState::normal);
    detailButton_->titleLabel().setFont(Font::system(15));
    detailButton_->setContentEdgeInsets(EdgeInsets{.top = 0, .left = 0, .bottom = 0, .right = 0});
    detailButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::right);
    detailButton_->setTitle(std::string(detailTitle), ControlState::normal);
    addConstrainedSubviews(*this, {detailButton_, closeButton_});
    // These hold in both arrangements: the close button keeps its size and its distance from the
    // right edge, and only its vertical place differs.
    constraints.insert(constraints.end(), {
                                              closeButton_->trailingAnchor().equalTo(trailingAnchor(), -8),
                                              closeButton_->widthAnchor().equalTo(32),
                                              closeButton_->heightAnchor().equalTo(32),
                                          });
}

// The line is also a layout joint: the action row hangs from its bottom in both arrangements, so
// it keeps its place in the constraint chain even when the compact card hides it.
void QORNativeAdView::buildSeparator(ConstraintList& constraints) {
    separatorLine_->setBackgroundColor(QORAdUIStyle::cardBorderColor());
    separatorLine_->setAccessibilityIdentifier("qor_native_separator");
    addConstrainedSubviews(*this, {separatorLine_});
    constraints.insert(constraints.end(), {
                                              separatorLine_->leadingAnchor().equalTo(leadingAnchor(), 12),
                                              separatorLine_->trailingAnchor().equalTo(trailingAnchor(), -12),
                                              separatorLine_->heightAnchor().equalTo(1),
                                          });
    // Neither of these two goes into the shared list. updateComplianceLayout turns on exactly one,
    // depending on whether the compliance rows stand between the texts and the line.
    separatorTopToTitleConstraint_ =
        withPriority(separatorLine_->topAnchor().atLeast(descriptionLabel_->bottomAnchor(), 12), 750);
    separatorTopToComplianceConstraint_ =
        withPriority(separatorLine_->topAnchor().atLeast(complianceView_->bottomAnchor(), 10), 750);
}

void QORNativeAdView::buildCornerAdTag(ConstraintList& constraints) {
    cornerAdTagView_->configureCornerBadge();
    addConstrainedSubviews(*this, {cornerAdTagView_});
    constraints.insert(constraints.end(), {
                                              cornerAdTagView_->widthAnchor().equalTo(32),
                                              cornerAdTagView_->heightAnchor().equalTo(18),
                                          });
}

// The standard arrangement puts the actions under the separator beside the close button and the tag on the
// picture; the compact one puts the close button on the picture and the tag beside the detail button. The
// compliance line sits under the title or, inline, between the tag and the detail button.
void QORNativeAdView::buildArrangements() {
    // From here the standard card's height can be added up. Without compliance rows it is 10 + 206
    // + 12, the texts, then 12 + 1 + 8 + 32 + 10, or 291 points plus the texts; with them 8 + 42 +
    // 10 replaces the 12, giving 339 plus the texts.
    closeTopConstraint_ = closeButton_->topAnchor().equalTo(separatorLine_->bottomAnchor(), 8);
    closeBottomConstraint_ = closeButton_->bottomAnchor().equalTo(bottomAnchor(), -10);
    standardActionConstraints_ = {
        closeTopConstraint_,
        closeBottomConstraint_,
        detailButton_->centerYAnchor().equalTo(closeButton_->centerYAnchor()),
        detailButton_->trailingAnchor().equalTo(closeButton_->leadingAnchor(), -10),
        detailButton_->widthAnchor().atLeast(88),
        detailButton_->heightAnchor().equalTo(24),
        cornerAdTagView_->trailingAnchor().equalTo(mainImageView_->trailingAnchor(), -8),
        cornerAdTagView_->bottomAnchor().equalTo(mainImageView_->bottomAnchor(), -8),
    };
    // Kept as members as well as in the compact set, because an inline compliance summary takes
    // over the row's top and the badge's place; updateComplianceLayout then switches these two off
    // again.
    compactActionTop_ = detailButton_->topAnchor().equalTo(separatorLine_->bottomAnchor(), 4);
    compactBadgeCenter_ = cornerAdTagView_->centerYAnchor().equalTo(detailButton_->centerYAnchor());
    compactActionConstraints_ = {
        closeButton_->topAnchor().equalTo(mainImageView_->topAnchor()),
        compactActionTop_,
        detailButton_->trailingAnchor().equalTo(trailingAnchor(), -12),
        detailButton_->bottomAnchor().equalTo(bottomAnchor(), -8),
        detailButton_->widthAnchor().equalTo(84),
        detailButton_->heightAnchor().equalTo(28),
        cornerAdTagView_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
        compactBadgeCenter_,
    };
    complianceHorizontalConstraints_ = {
        complianceView_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
        complianceView_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
    };
    // The summary and the detail button share their bottom edge, and the button must not rise
    // above the summary's top. The button is 28 points high, so the summary has to be at least 28
    // too, which inlineComplianceHeight guarantees. A taller summary pushes the row down while the
    // badge stays at its first line.
    inlineComplianceConstraints_ = {
        complianceView_->leadingAnchor().equalTo(cornerAdTagView_->trailingAnchor(), 4),
        complianceView_->trailingAnchor().equalTo(detailButton_->leadingAnchor(), -8),
        complianceView_->topAnchor().equalTo(separatorLine_->bottomAnchor(), 4),
        complianceView_->bottomAnchor().equalTo(detailButton_->bottomAnchor()),
        cornerAdTagView_->topAnchor().equalTo(complianceView_->topAnchor()),
        detailButton_->topAnchor().atLeast(complianceView_->topAnchor()),
    };
    // The card starts in the standard arrangement; applyHeightMode swaps the sets when a maximum
    // height is given.
    LayoutConstraint::activate(standardActionConstraints_);
    LayoutConstraint::activate(complianceHorizontalConstraints_);
}

// Media, title, description and icon all lead to the same main-asset tap, each through a
// recognizer of its own. The tap point is given in the card's coordinates, not those of the tapped
// subview. The handlers go through lifetime_ rather than holding the view themselves.
void QORNativeAdView::connectControls() {
    for (const auto& target :
         {std::static_pointer_cast<View>(mainImageView_), videoContainerView_,
          std::static_pointer_cast<View>(titleLabel_), std::static_pointer_cast<View>(descriptionLabel_),
          std::static_pointer_cast<View>(iconView_)}) {
        target->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
            lifetime_.guard(this, [](QORNativeAdView& view, GestureRecognizer& recognizer) {
                view.onTapMainAsset(recognizer.location(&view));
            })));
        target->setUserInteractionEnabled(true);
    }

    detailButton_->addTarget(ControlEvent::touchUpInside,
                             lifetime_.guard(this, [](QORNativeAdView& view, Control&) { view.onTapDetail(); }));
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORNativeAdView& view, Control&) { view.onTapClose(); }));
}

// Ties the player to the card: readiness starts playback, and the start of playback, not the end
// of loading, is what opens the exposure gate. Start and end pass through flags, so a player that
// starts or completes again does not report twice for the same video.
void QORNativeAdView::connectVideoEvents() {
    videoPlayerView_->onReadyToPlay =
        lifetime_.guard(this, [](QORNativeAdView& view) { view.videoPlayerView_->play(); });
    videoPlayerView_->onPlayStarted = lifetime_.guard(this, [](QORNativeAdView& view) {
        view.markMediaReadyForExposure();
        view.reportVideoEventOnce(view.didReportNativeVideoStart_, QORVideoEvent::start);
    });
    videoPlayerView_->onPlayCompleted = lifetime_.guard(this, [](QORNativeAdView& view) {
        view.reportVideoEventOnce(view.didReportNativeVideoEnd_, QORVideoEvent::end);
    });
    videoPlayerView_->onVASTTrackingEvent = lifetime_.guard(this, [](QORNativeAdView& view, QORVideoEvent event) {
        // Tracking events need both the model and the coordinator, so events that arrive while
        // either is absent are dropped.
        if (view.model_ && view.eventCoordinator_) view.eventCoordinator_->handleVideoEvent(*view.model_, event);
    });
    videoPlayerView_->onFailed = lifetime_.guard(this, [](QORNativeAdView& view, const QORError& error) {
        if (!view.model_) return;
        if (view.eventCoordinator_) {
            // Refers into model_, so it is used up before the failure is reported; a missing
            // duration is passed on as 0.
            const auto& asset = view.model_->videoAsset;
            view.eventCoordinator_->forwardVideoEventToOpenMeasurement(QORVideoEvent::error,
                                                                       asset ? asset->duration.value_or(0) : 0);
        }
        view.reportRenderFailure(error);
    });
}

// Not the base class's bordered, shadowed card: a plain surface of the card colour, drawn by the card itself
// because its title and texts are dark and the host's page may not be light.
void QORNativeAdView::applyCardSurface() {
    setBackgroundColor(QORAdUIStyle::cardBackgroundColor());
    layer().setCornerRadius(0);
    layer().setBorderWidth(0);
    layer().setShadowOpacity(0);
}

// ---- Layouts ---------------------------------------------------------------------------------------------------

bool QORNativeAdView::isHeightUnusable() const {
    // No maximum height is not unusable: it means the standard layout. Otherwise 180 passes, while
    // 179.9, infinity and NaN do not.
    return maximumHeight_ && (!std::isfinite(*maximumHeight_) || *maximumHeight_ < minimumMaximumHeight);
}

// Not the opposite of isHeightUnusable: with no maximum height at all, both are false.
bool QORNativeAdView::hasUsableMaximumHeight() const { return maximumHeight_ && !isHeightUnusable(); }

// Moves the whole card between the standard and the compact layout, and can be run again at any
// time for a new cap. The height is checked before any constraint is touched, so an unusable one
// fails the rendering and leaves the arrangement as it was. With a styled layout in place, just
// that layout's height is adjusted.
void QORNativeAdView::applyHeightMode() {
    const bool compact = maximumHeight_.has_value();
    if (styledContent_) {
        if (isHeightUnusable()) {
            failRendering(QORErrorCode::missingSizeAfterStrategyDecision,
                          "Native height must be finite and at least 180pt");
            return;
        }
        if (styledHeightConstraint_) {
            // The smaller of cap and request wins: a request of 250 under a cap of 200 gives 200,
            // and without a cap the request stands, since the largest double stands in for it.
            styledHeightConstraint_->setConstant(std::min(maximumHeight_.value_or(std::numeric_limits<double>::max()),
                                                          requestedStyledHeight(styledContent_->style())));
        }
        return;
    }
    if (isHeightUnusable()) {
        failRendering(QORErrorCode::missingSizeAfterStrategyDecision,
                      "Native height must be finite and at least 180pt");
        return;
    }
    // The old cap goes off first and the new one comes on only further down, once the arrangement
    // has become flexible enough to fit under it. Activated here, it would meet the required
    // standard heights.
    if (maximumHeightConstraint_) maximumHeightConstraint_->setActive(false);
    maximumHeightConstraint_ = compact ? heightAnchor().atMost(*maximumHeight_) : nullptr;

    // Out with one set before the other comes in: both fix the close button, the detail button and
    // the badge, and would contradict each other if active together. The compact card also drops
    // the 300-point minimum, which a cap of 180 could not meet.
    LayoutConstraint::deactivate(compact ? standardActionConstraints_ : compactActionConstraints_);
    LayoutConstraint::activate(compact ? compactActionConstraints_ : standardActionConstraints_);
    minimumHeightConstraint_->setActive(!compact);

    // The priority crosses between required (1000) and optional (750), so it is changed while the
    // constraint is off. Under a cap of 180 with a one-line title 20 points high and no compliance
    // line, the other parts need 8 + 8 + 20 + 4 + 1 + 4 + 28 + 8 = 81 points, and the picture
    // shrinks from 144 to 99.
    mediaHeightConstraint_->setActive(false);
    mediaHeightConstraint_->setPriority(compact ? 750 : 1000);
    mediaHeightConstraint_->setConstant(compact ? kNativeCompactMediaHeight : kNativeStandardMediaHeight);
    mediaHeightConstraint_->setActive(true);

    // Both go off for the change of priority; updateComplianceLayout below brings the right one
    // back, so that call must not be skipped.
    LayoutConstraint::deactivate({separatorTopToTitleConstraint_, separatorTopToComplianceConstraint_});
    separatorTopToTitleConstraint_->setPriority(compact ? 1000 : 750);
    separatorTopToComplianceConstraint_->setPriority(compact ? 1000 : 750);

    if (maximumHeightConstraint_) maximumHeightConstraint_->setActive(true);

    mediaTopConstraint_->setConstant(compact ? 8 : 10);
    titleTopConstraint_->setConstant(compact ? 8 : 12);
    complianceTopConstraint_->setConstant(compact ? 6 : 8);
    separatorTopToTitleConstraint_->setConstant(compact ? 4 : 12);
    separatorTopToComplianceConstraint_->setConstant(compact ? 4 : 10);
    closeTopConstraint_->setConstant(compact ? 6 : 8);
    closeBottomConstraint_->setConstant(compact ? -8 : -10);

    // Bound again because the view's content depends on the layout, and before
    // updateComplianceLayout, which measures the sponsor label to find the inline height.
    if (model_) complianceView_->bind(model_->rawBid, model_->nativeData.callToAction, true, compact);
    applyIconAndDescription();
    updateComplianceLayout(!complianceView_->isHidden());
    mainImageView_->setContentMode(compact ? ContentMode::scaleAspectFit : ContentMode::scaleAspectFill);
    applySurfaceStyle(compact);
    setNeedsLayout();
    invalidateIntrinsicContentSize();
}

// Chooses among three cases. Visible with a usable maximum height: inline in the action row,
// measured height. Visible otherwise: under the title, 42 points, with the separator below it.
// Hidden: height 0, and the separator hangs from the texts.
void QORNativeAdView::updateComplianceLayout(bool visible) {
    complianceView_->setHidden(!visible);
    const bool usable = hasUsableMaximumHeight();
    const bool inlinePlacement = visible && usable;
    const bool anchoredToSeparator = !visible && usable;
    // The two sets both fix the sides of the view, so the one in use is released before the other
    // is activated.
    if (inlinePlacement) {
        LayoutConstraint::deactivate(complianceHorizontalConstraints_);
        LayoutConstraint::activate(inlineComplianceConstraints_);
    } else {
        LayoutConstraint::deactivate(inlineComplianceConstraints_);
        LayoutConstraint::activate(complianceHorizontalConstraints_);
    }
    // On only when a compact card shows no compliance summary: the button then hangs from the
    // separator and the badge centres on the button. With a summary, the inline set places both.
    compactActionTop_->setActive(anchoredToSeparator);
    compactBadgeCenter_->setActive(anchoredToSeparator);
    complianceHeightConstraint_->setConstant(
        !visible ? 0 : (inlinePlacement ? inlineComplianceHeight() : kNativeComplianceHeight));
    complianceTopConstraint_->setActive(visible && !inlinePlacement);
    separatorTopToComplianceConstraint_->setActive(visible && !inlinePlacement);
    separatorTopToTitleConstraint_->setActive(inlinePlacement || !visible);
}

// How tall the summary must be to show its sponsor text in the width left between badge and
// button. Before the first layout the card has no width, so the superview's and then the screen's
// stands in; layoutSubviews measures again once the real width is known.
double QORNativeAdView::inlineComplianceHeight() const {
    double width = bounds().width();
    if (width <= 0) width = superview() != nullptr ? superview()->bounds().width() : 0;
    if (width <= 0) width = platform::Screen::main().width;
    if (!complianceView_->usesInlineSummary()) return kNativeComplianceHeight;
    // The reserved part is 24 + 32 + 4 + 84 + 8 = 152 points, so a card 375 wide leaves 223 for
    // the text. A card narrower than the reserve still measures with 1 point instead of a negative
    // width.
    const double available = std::max(1.0, width - kNativeInlineReservedWidth);
    if (!std::isfinite(available)) return kNativeComplianceHeight;
    // Rounded up so that a fraction does not cut the last line: 30.4 becomes 31. Shorter text is
    // raised to 28, the height of the button beside it.
    const double fitted = std::ceil(complianceView_->sponsorLabel().sizeThatFits(Size{available, 10000}).height);
    return std::max(28.0, fitted);
}

// Sets the look for the given layout, writing the values of both cases, so that a card can change
// back and forth without keeping traces of the other look.
void QORNativeAdView::applySurfaceStyle(bool compact) {
    applyCardSurface();
    // The compact card fits the whole picture into a shorter area: the card's surface, not blurred copies of the
    // picture, fills the ends beside it.
    materialBackdropView_->setHidden(compact);
    materialBackdropView_->layer().setCornerRadius(compact ? 6 : 0);
    materialBackdropView_->setBackgroundColor(Color::white());
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, 0.76));
    // Clear, so that the backdrop, or in the compact card the surface, shows wherever the picture
    // does not cover its frame.
    mainImageView_->setBackgroundColor(Color::clear());
    mainImageView_->layer().setCornerRadius(compact ? 6 : 0);
    videoContainerView_->setBackgroundColor(compact ? QORAdUIStyle::tagBackgroundColor()
                                                    : QORAdUIStyle::secondaryBackgroundColor());
    videoContainerView_->layer().setCornerRadius(compact ? 6 : 0);
    // Hidden, not removed: the compact action row is still anchored to it.
    separatorLine_->setHidden(compact);
    Font title = compact ? Font::system(15, Font::Weight::medium) : Font::system(17);
    const bool editorial = surfaceAppearance_ == QORNativeSurfaceAppearance::editorial;
    if (editorial) {
        // The editorial title is 17 points in both layouts. If the system font offers no serif
        // design, the title chosen above stays.
        if (const auto serif = Font::system(17).withDesign(Font::Design::serif)) title = *serif;
    }
    titleLabel_->setFont(title);
    detailButton_->titleLabel().setFont(compact ? Font::system(12, Font::Weight::medium) : Font::system(15));
    detailButton_->setContentHorizontalAlignment(compact ? ContentHorizontalAlignment::center
                                                         : ContentHorizontalAlignment::right);
    // 14 is half the compact button's height of 28, which rounds its ends completely.
    detailButton_->layer().setCornerRadius(editorial ? 14 : (compact ? 6 : 0));
    closeButton_->setBackgroundColor(compact ? Color::white(1, 0.94) : Color::white(0.05, 0.45));
    closeButton_->setTitleColor(compact ? QORAdUIStyle::bodyTextColor() : Color::white(), ControlState::normal);
    // The badge's usual look comes first; the compact values are laid over it, so the order
    // matters.
    cornerAdTagView_->configureCornerBadge();
    if (compact) {
        cornerAdTagView_->setBackgroundColor(Color::clear());
        cornerAdTagView_->setTextColor(QORAdUIStyle::captionTextColor());
        cornerAdTagView_->setFont(Font::system(10));
        cornerAdTagView_->layer().setBorderWidth(0.5);
        cornerAdTagView_->layer().setBorderColor(QORAdUIStyle::cardBorderColor());
    } else {
        cornerAdTagView_->layer().setBorderWidth(0);
    }
    // Last, since the button's colours and border depend on the appearance and the tint as well as
    // on the layout.
    applyActionAppearance();
}

// Reads the tint at the time of the call, so it has to run again when the tint changes. The
// editorial look takes precedence over the compact one; the standard button uses the fixed action
// colour and ignores the tint.
void QORNativeAdView::applyActionAppearance() {
    const bool compact = maximumHeight_.has_value();
    const Color tint = tintColor();
    if (surfaceAppearance_ == QORNativeSurfaceAppearance::editorial) {
        detailButton_->setTitleColor(tint, ControlState::normal);
        detailButton_->setBackgroundColor(Color::white());
        detailButton_->layer().setBorderWidth(0.75);
        detailButton_->layer().setBorderColor(tint);
        return;
    }
    // Takes back the border that the editorial look may have left on the button.
    detailButton_->layer().setBorderWidth(0);
    if (compact) {
        detailButton_->setTitleColor(tint, ControlState::normal);
        detailButton_->setBackgroundColor(tint.withAlpha(0.08));
    } else {
        detailButton_->setTitleColor(QORAdUIStyle::primaryCTAColor(), ControlState::normal);
        detailButton_->setBackgroundColor(Color::clear());
    }
}

void QORNativeAdView::layoutSubviews() {
    QORAdCardView::layoutSubviews();
    // The styled content covers the card and is sized by frame, so neither the compliance height
    // nor the carousel matters here.
    if (styledContent_) {
        styledContent_->setFrame(bounds());
        return;
    }
    if (maximumHeight_ && !complianceView_->isHidden()) {
        const double height = inlineComplianceHeight();
        // Only a changed constant: setting it asks for another pass.
        if (complianceHeightConstraint_->constant() != height && complianceHeightConstraint_->isActive() &&
            hasUsableMaximumHeight()) {
            complianceHeightConstraint_->setConstant(height);
        }
    }
    // Each layout pass asks again whether the carousel can be seen, since a card with empty bounds
    // does not rotate and gets its size here.
    updateImageCarouselTimer();
}

// ---- Media -----------------------------------------------------------------------------------------------------

void QORNativeAdView::configureMaterialBackdrop() {
    const auto& data = model_->nativeData;
    // The main picture wins; if it is blank, the first asset with a non-blank address is taken.
    // With a blank main picture and assets "" and " a ", the backdrop gets "a".
    std::string image = text::trimmed(data.mainImageURL);
    for (std::size_t i = 0; image.empty() && i < data.imageAssets.size(); ++i) {
        image = text::trimmed(data.imageAssets[i].url);
    }
    const std::string video = model_->videoAsset ? text::trimmed(model_->videoAsset->url) : std::string();
    materialBackdropView_->configure(image, video);
    materialBackdropView_->tintView().setBackgroundColor(Color::white(1, 0.76));
}

// Needs a bound model. A video whose address is blank or cannot be parsed falls back to the
// pictures; one that parses but has the wrong scheme does not, and fails in showVideo.
void QORNativeAdView::configureMedia() {
    if (model_->videoAsset) {
        const std::string address = text::trimmed(model_->videoAsset->url);
        const auto url = address.empty() ? std::nullopt : platform::URL::parse(address);
        if (url) {
            showVideo(*url);
            return;
        }
    }
    showImages(model_->nativeData.imageAssets, model_->nativeData.mainImageURL);
}

void QORNativeAdView::showVideo(const platform::URL& url) {
    // The pictures are shut down before the video is loaded: the timer stops, the running load is
    // cancelled and its handler removed, so that a late picture result cannot be counted as the
    // video's readiness.
    stopImageCarousel();
    resetMediaReadiness();
    mainImageView_->cancelImageLoad();
    mainImageView_->onImageLoadFinished = nullptr;
    mainImageView_->setImage(nullptr);
    mainImageView_->setHidden(true);
    // Cleared for each video shown, so that its start and end are reported even if an earlier one
    // already used up the flags.
    didReportNativeVideoStart_ = false;
    didReportNativeVideoEnd_ = false;
    videoContainerView_->setHidden(false);
    // Media come only over the web; another scheme is the player's failure.
    const std::string scheme = text::lowercased(url.scheme().value_or(""));
    if (scheme != "http" && scheme != "https") {
        reportRenderFailure(QORError(QORErrorCode::invalidResponseFormat,
                                     QORErrorContext{.module = QORErrorModule::sdk, .operation = "nativeMedia"},
                                     QORError::defaultUserDescription(QORErrorCode::invalidResponseFormat),
                                     "Native video address must use http or https", QORErrorDomain::request,
                                     QORErrorLevel::error, QORErrorStage::request));
        return;
    }
    videoPlayerView_->load(url, true);
}

std::vector<std::string> QORNativeAdView::carouselCandidates(const std::vector<QORImageAssetModel>& assets) {
    std::vector<std::string> urls;
    for (const auto& asset : assets) {
        // Order and duplicates are kept: " a ", "", "NULL", "b", "b" gives "a", "b", "b", which is
        // enough for a carousel.
        std::string url = text::trimmed(asset.url);
        if (!url.empty() && !text::equalsIgnoringCase(url, "null")) urls.push_back(std::move(url));
    }
    return urls;
}

// Two or more usable assets rotate; with fewer, the single picture from mainImageURL is shown.
// Either way the player is reset first and the old carousel stopped, which must happen before the
// new list is stored because stopping clears it.
void QORNativeAdView::showImages(const std::vector<QORImageAssetModel>& imageAssets, const std::string& mainImageURL) {
    videoPlayerView_->reset();
    videoContainerView_->setHidden(true);
    std::vector<std::string> candidates = carouselCandidates(imageAssets);
    stopImageCarousel();
    if (candidates.size() < 2) {
        videoContainerView_->setHidden(true);
        mainImageView_->setHidden(false);
        resetMediaReadiness();
        // Set before the address, so that a load that finishes at once is still heard.
        mainImageView_->onImageLoadFinished =
            lifetime_.guard(this, [](QORNativeAdView& view, bool success) { view.mainImageDidFinishLoading(success); });
        mainImageView_->setImageURL(text::trimmed(mainImageURL));
        return;
    }
    resetMediaReadiness();
    mainImageView_->cancelImageLoad();
    mainImageView_->setImage(nullptr);
    mainImageView_->setHidden(false);
    videoContainerView_->setHidden(true);
    mainImageView_->onImageLoadFinished =
        lifetime_.guard(this, [](QORNativeAdView& view, bool success) { view.carouselImageDidFinishLoading(success); });
    carouselImageURLs_ = std::move(candidates);
    carouselImageIndex_ = 0;
    // Set before the first load begins: its callback looks at this flag to recognise the picture
    // that opens the exposure gate.
    isWaitingForInitialCarouselImageLoad_ = true;
    showCarouselImage(0, false);
}

void QORNativeAdView::mainImageDidFinishLoading(bool success) {
    if (success) {
        countFinishedMedium();
        return;
    }
    failRendering(QORErrorCode::invalidResponseFormat, "Native image failed to load");
}

void QORNativeAdView::carouselImageDidFinishLoading(bool success) {
    // Applies to later pictures as well: one that fails in mid-rotation fails the rendering too.
    if (!success) {
        failRendering(QORErrorCode::invalidResponseFormat, "Native image failed to load");
        return;
    }
    // Every picture of the rotation ends up here, but only the first counts as the finished
    // medium. Its arrival also starts the timer, which was held back so that the first picture is
    // not replaced before it is seen.
    if (!isWaitingForInitialCarouselImageLoad_) return;
    isWaitingForInitialCarouselImageLoad_ = false;
    countFinishedMedium();
    updateImageCarouselTimer();
}

void QORNativeAdView::showCarouselImage(std::size_t index, bool animated) {
    if (index >= carouselImageURLs_.size()) return;
    const std::string url = carouselImageURLs_[index];
    materialBackdropView_->configure(url, "");
    if (!animated) {
        mainImageView_->setImageURL(url);
        return;
    }
    fadeInMainImage(url);
}

void QORNativeAdView::fadeInMainImage(const std::string& url) {
    // The block holds the view weakly and its own copy of the address, so it depends neither on
    // the view staying alive nor on the list staying unchanged.
    ViewAnimator::transition(*mainImageView_, carouselTransitionDuration, kNativeCarouselTransition,
                             [weak = weakSelf(), url] {
                                 if (const auto view = weak.lock()) view->mainImageView_->setImageURL(url);
                             });
}

void QORNativeAdView::invalidateCarouselTimer() {
    // A repeating timer is kept by its run loop, so letting go of the pointer is not enough. List
    // and index are untouched, so a card that comes back into view goes on from the same picture.
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
}

// Brings the timer in line with the current state and may be called as often as needed: a running
// timer is left alone, so frequent layout passes do not restart its three seconds.
void QORNativeAdView::updateImageCarouselTimer() {
    if (!isImageCarouselVisible()) {
        invalidateCarouselTimer();
        return;
    }
    if (isWaitingForInitialCarouselImageLoad_ || carouselImageURLs_.size() < 2 || imageCarouselTimer_) return;
    imageCarouselTimer_ = platform::RunLoopTimer::scheduled(carouselInterval, true, [weak = weakSelf()](auto&) {
        // The step is queued on the main queue and may run after the timer was stopped, which is
        // why advanceImageCarousel checks all the conditions again.
        platform::DispatchQueue::main()->async([weak] {
            if (const auto view = weak.lock()) view->advanceImageCarousel();
        });
    });
}

void QORNativeAdView::advanceImageCarousel() {
    if (!isImageCarouselVisible() || isWaitingForInitialCarouselImageLoad_ || carouselImageURLs_.size() < 2) {
        invalidateCarouselTimer();
        return;
    }
    // Wraps round at the end: three pictures go 0, 1, 2, 0. The backdrop changes at once, while
    // the picture in front dissolves.
    carouselImageIndex_ = (carouselImageIndex_ + 1) % carouselImageURLs_.size();
    const std::string url = carouselImageURLs_[carouselImageIndex_];
    materialBackdropView_->configure(url, "");
    fadeInMainImage(url);
}

// Ends the rotation for good by forgetting the list, unlike invalidateCarouselTimer, which only
// pauses it.
void QORNativeAdView::stopImageCarousel() {
    invalidateCarouselTimer();
    carouselImageURLs_.clear();
    carouselImageIndex_ = 0;
    isWaitingForInitialCarouselImageLoad_ = false;
}

// The host and the lifecycle must both allow it, and the card must be in a window, have a size and
// overlap the window's bounds, even partly. Hidden or faded ancestors are looked for one by one,
// because a view's own flags say nothing about its parents.
bool QORNativeAdView::isImageCarouselVisible() const {
    if (!isImageCarouselHostVisible_ || !isImageCarouselLifecycleActive_) return false;
    const Window* host = window();
    if (host == nullptr || isHidden() || alpha() <= kNativeVisibleAlpha || bounds().isEmpty()) return false;
    for (const View* up = superview(); up != nullptr; up = up->superview()) {
        if (up->isHidden() || up->alpha() <= kNativeVisibleAlpha) return false;
    }
    return convertRectTo(bounds(), host).intersects(host->bounds());
}

void QORNativeAdView::updateVideoPlayback() {
    // A video that has reported its end is left alone, so returning to the page does not start it
    // again.
    if (!model_ || !model_->videoAsset || didReportNativeVideoEnd_) return;
    // The two carousel flags serve the video as well. Being in a window is enough here; unlike the
    // carousel, playback does not depend on overlapping the window's bounds.
    if (window() != nullptr && isImageCarouselHostVisible_ && isImageCarouselLifecycleActive_) {
        videoPlayerView_->play();
    } else {
        videoPlayerView_->pause();
    }
}

}  // namespace qor
