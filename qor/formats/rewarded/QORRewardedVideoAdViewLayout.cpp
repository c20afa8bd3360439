/*
 * Each build method styles the views of one region, puts them into the view tree and appends that
 * region's starting constraints to the caller's list; nothing is activated here. Five edges can
 * sit in two places: the pill's leading edge, the badge's bottom, the bottom card's text column,
 * and the end card's brand name and description. For each of them one constraint goes into the
 * list and its alternative is only kept in a member, because both together would fix the same edge
 * twice. View members are dereferenced without a null check, so they have to exist before the
 * first build call.
 */
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"

#include <initializer_list>
#include <memory>

#include "qor/formats/rewarded/QORRewardedVideoCloseButton.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/StackView.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORVideoPosterView.h"
#include "qor/views/QORViewAssembly.h"

// The rewarded view's regions as they are built: the media, the top bar, the bottom card, the ad badge and the end
// card, with their styles and constraints.

namespace qor {

using namespace platform::ui;

namespace {

// Used for all four tag labels, so the tags of both cards change together. Clipping is what makes
// the corner radius show on the label's filled background. No size is set: a tag is as large as
// its text and the row's distribution make it.
void applyRewardedTagStyle(Label& label) {
    label.setFont(Font::system(11, Font::Weight::semibold));
    label.setTextColor(Color::rgb(1.0, 0.23, 0.45));
    label.setBackgroundColor(Color::rgb(1.0, 0.92, 0.95));
    label.layer().setCornerRadius(4);
    label.setClipsToBounds(true);
    label.setTextAlignment(TextAlignment::center);
}

// The pill shape has no fixed size: the insets leave 2 points above and below the title and 8 at
// each side, so a longer title widens the button. The corner radius of 10 suits a height of about
// 20 points and needs another look if the font or the insets grow.
void applyRewardedPrivacyEntryStyle(Button& button) {
    button.setTitle("隐私/详情", ControlState::normal);
    button.setTitleColor(Color::rgb(0.13, 0.5, 0.95), ControlState::normal);
    button.titleLabel().setFont(Font::system(11, Font::Weight::medium));
    button.setBackgroundColor(Color::rgb(0.93, 0.96, 1.0));
    button.layer().setCornerRadius(10);
    button.setContentEdgeInsets(EdgeInsets{.top = 2, .left = 8, .bottom = 2, .right = 8});
}

// The row of tags and the privacy entry, and the compliance text under it: alike on both cards.
void styleComplianceArea(StackView& row, Label& tagA, Label& tagB, Button& privacyEntry, Label& detail) {
    // The row places its tags and button itself, so neither card gives them constraints of their
    // own. Proportional filling divides the width by each item's natural size, so a longer tag
    // gets the larger share.
    row.setAxis(LayoutAxis::horizontal);
    row.setAlignment(StackAlignment::center);
    row.setSpacing(8);
    row.setDistribution(StackDistribution::fillProportionally);
    applyRewardedTagStyle(tagA);
    // The first tag starts hidden, and a stack view gives a hidden item no room, so the row opens
    // with the second tag and the privacy entry until something shows this one.
    tagA.setHidden(true);
    applyRewardedTagStyle(tagB);
    applyRewardedPrivacyEntryStyle(privacyEntry);
    // The colour set below comes to about 4.9 : 1 on the white of both cards, above the 4.5 : 1
    // that WCAG asks of small text. A lighter grey or a tinted card can fall under that.
    detail.setFont(Font::system(11));
    // Darker than the lighter grey (3.1 : 1 on white) the 11-point line first had, so that it reads on its card.
    detail.setTextColor(Color::rgb(0.40, 0.45, 0.50));
    // Two lines are the limit, and longer text is cut. The label's height therefore varies between
    // none and two lines, which both cards have to leave room for.
    detail.setNumberOfLines(2);
    detail.setTextAlignment(TextAlignment::center);
}

}  // namespace

// Player and poster have clear backgrounds so that the backdrop shows wherever they draw nothing.
// Aspect fill covers the whole view and crops the rest: a 1920 x 1080 video in a 390 x 844 view is
// scaled by 844 / 1080 = 0.78 to about 1500 points wide, of which 390 are seen. Clipping keeps the
// overflow inside the bounds.
void QORRewardedVideoAdView::buildMediaArea(ConstraintList& constraints) {
    playerView_->setBackgroundColor(Color::clear());
    playerView_->setVideoGravity(platform::media::VideoGravity::resizeAspectFill);
    playerView_->setClipsToBounds(true);
    posterView_->setBackgroundColor(Color::clear());
    posterView_->setContentMode(ContentMode::scaleAspectFill);
    posterView_->setClipsToBounds(true);
    backdropView_->setAccessibilityIdentifier("qor_rewarded_backdrop");
    playerView_->setAccessibilityIdentifier("qor_rewarded_player");
    posterView_->setAccessibilityIdentifier("qor_rewarded_poster");
    addConstrainedSubviews(*this, {backdropView_, playerView_, posterView_});

    // The list's type is spelled out because the three pointers have different types and a braced
    // list of them would not deduce a common one. The edges are those of the view, not of the safe
    // area, so the media also runs under the system bars while the controls keep clear of them.
    for (const std::shared_ptr<View>& full :
         std::initializer_list<std::shared_ptr<View>>{backdropView_, playerView_, posterView_}) {
        constraints.push_back(full->topAnchor().equalTo(topAnchor()));
        constraints.push_back(full->leadingAnchor().equalTo(leadingAnchor()));
        constraints.push_back(full->trailingAnchor().equalTo(trailingAnchor()));
        constraints.push_back(full->bottomAnchor().equalTo(bottomAnchor()));
    }
}

void QORRewardedVideoAdView::buildTopBar(ConstraintList& constraints) {
    rewardPill_->setAccessibilityIdentifier("qor_rewarded_reward_pill");
    muteButton_->setAccessibilityIdentifier("qor_rewarded_mute");
    // The icon, as on the other video views: a style set after the state kept the word of the text style.
    muteButton_->setUseCompactIconStyle(true);
    addConstrainedSubviews(*this, {rewardPill_, muteButton_});

    auto& safe = safeAreaLayoutGuide();
    // Kept in a member because the pill has a second place beside the end card's close button.
    // This one puts it 16 points from the safe edge; the other puts it at 12 + 32 + 8 = 52. Only
    // one may be active at a time.
    rewardPillLeadingConstraint_ = rewardPill_->leadingAnchor().equalTo(safe.leadingAnchor(), 16);
    // The pill gets a position but no size, so its width and height must come from the pill
    // itself. The mute button is a fixed 32-point square, level with the pill's top.
    constraints.insert(constraints.end(), {
                                              rewardPill_->topAnchor().equalTo(safe.topAnchor(), 12),
                                              rewardPillLeadingConstraint_,
                                              muteButton_->topAnchor().equalTo(safe.topAnchor(), 12),
                                              muteButton_->trailingAnchor().equalTo(safe.trailingAnchor(), -12),
                                              muteButton_->widthAnchor().equalTo(32),
                                              muteButton_->heightAnchor().equalTo(32),
                                          });
}

void QORRewardedVideoAdView::buildBottomCard(ConstraintList& constraints) {
    // The cards are opaque: the video's lines and colours ran through the texts of translucent ones.
    bottomCard_->setBackgroundColor(Color::white());
    // The corners are rounded without clipping the card, since clipping would also cut off the
    // shadow, which lies outside the bounds. The negative offset throws the shadow upwards, onto
    // the video.
    bottomCard_->layer().setCornerRadius(16);
    bottomCard_->layer().setShadowColor(Color::black());
    bottomCard_->layer().setShadowOpacity(0.12);
    bottomCard_->layer().setShadowOffset(Size{0, -2});
    bottomCard_->layer().setShadowRadius(8);
    brandIconView_->setContentMode(ContentMode::scaleAspectFill);
    brandIconView_->setBackgroundColor(Color::rgb(1.0, 0.92, 0.95));
    // Half of the icon's 34-point side, which makes it a circle. Change it together with the width
    // and height constraints below.
    brandIconView_->layer().setCornerRadius(17);
    brandIconView_->setClipsToBounds(true);
    brandNameLabel_->setFont(Font::system(14, Font::Weight::semibold));
    brandNameLabel_->setTextColor(Color::rgb(0.15, 0.17, 0.20));
    brandNameLabel_->setNumberOfLines(1);
    productDescLabel_->setFont(Font::system(12));
    productDescLabel_->setTextColor(Color::rgb(0.38, 0.42, 0.47));
    productDescLabel_->setNumberOfLines(1);
    styleComplianceArea(*complianceRowStack_, *tagA_, *tagB_, *privacyEntryButton_, *complianceDetailLabel_);
    QORAdUIStyle::applyPrimaryCTAStyle(*ctaButton_, 17);
    // Font and insets are set after the shared button style, so these values stand whatever that
    // style sets.
    ctaButton_->titleLabel().setFont(Font::system(13, Font::Weight::semibold));
    ctaButton_->setContentEdgeInsets(EdgeInsets{.top = 7, .left = 12, .bottom = 7, .right = 12});
    bottomCard_->setAccessibilityIdentifier("qor_rewarded_bottom_panel");
    ctaButton_->setAccessibilityIdentifier("qor_rewarded_cta");
    complianceDetailLabel_->setAccessibilityIdentifier("qor_rewarded_compliance_detail");

    addConstrainedSubviews(*this, {bottomCard_});
    addConstrainedSubviews(*bottomCard_, {brandIconView_, brandNameLabel_, productDescLabel_, complianceRowStack_,
                                          complianceDetailLabel_, ctaButton_});
    addConstrainedArrangedSubviews(*complianceRowStack_, {tagA_, tagB_, privacyEntryButton_});

    auto& safe = safeAreaLayoutGuide();
    auto& card = *bottomCard_;
    // The height is fixed and does not follow the texts. The compliance text must end 8 points
    // above the card's bottom, so at 64 there is hardly room for it under the name and
    // description; showing it needs a larger constant here.
    bottomCardHeightConstraint_ = card.heightAnchor().equalTo(64);
    // The description and the compliance text take their leading edge from the brand name, so
    // swapping this one pair moves the whole column. Beside the icon it starts at 12 + 34 + 10 =
    // 56 points, without the icon at 12.
    brandNameBesideIconConstraint_ = brandNameLabel_->leadingAnchor().equalTo(brandIconView_->trailingAnchor(), 10);
    brandNameAtCardLeadingConstraint_ = brandNameLabel_->leadingAnchor().equalTo(card.leadingAnchor(), 12);
    // The texts get what icon and button leave. With a 390-point safe width the card is 390 - 28 =
    // 362 wide, the button starts at 362 - 12 - 86 = 264 and the texts end at 256: 200 points
    // beside the icon, 244 without it. The bottom limits of the texts are upper bounds, so short
    // texts stay at the top and do not stretch.
    constraints.insert(
        constraints.end(),
        {
            card.leadingAnchor().equalTo(safe.leadingAnchor(), 14),
            card.trailingAnchor().equalTo(safe.trailingAnchor(), -14),
            card.bottomAnchor().equalTo(safe.bottomAnchor(), -16),
            bottomCardHeightConstraint_,
            brandIconView_->leadingAnchor().equalTo(card.leadingAnchor(), 12),
            brandIconView_->centerYAnchor().equalTo(card.centerYAnchor()),
            brandIconView_->widthAnchor().equalTo(34),
            brandIconView_->heightAnchor().equalTo(34),
            brandNameBesideIconConstraint_,
            brandNameLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -8),
            brandNameLabel_->topAnchor().equalTo(card.topAnchor(), 11),
            productDescLabel_->leadingAnchor().equalTo(brandNameLabel_->leadingAnchor()),
            productDescLabel_->trailingAnchor().equalTo(brandNameLabel_->trailingAnchor()),
            productDescLabel_->topAnchor().equalTo(brandNameLabel_->bottomAnchor(), 2),
            productDescLabel_->bottomAnchor().atMost(card.bottomAnchor(), -10),
            complianceDetailLabel_->leadingAnchor().equalTo(brandNameLabel_->leadingAnchor()),
            // Beside the call to action, like the texts above it: it would run under the button otherwise.
            complianceDetailLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -8),
            complianceDetailLabel_->topAnchor().equalTo(productDescLabel_->bottomAnchor(), 5),
            complianceDetailLabel_->bottomAnchor().atMost(card.bottomAnchor(), -8),
            ctaButton_->trailingAnchor().equalTo(card.trailingAnchor(), -12),
            ctaButton_->centerYAnchor().equalTo(card.centerYAnchor()),
            ctaButton_->widthAnchor().equalTo(86),
            ctaButton_->heightAnchor().equalTo(34),
        });
}

// The badge needs the bottom card in the same view tree before its constraint can be activated.
// Its trailing edge lies 20 points inside the safe area and the card's 14, so it sits 6 points in
// from the card's edge.
void QORRewardedVideoAdView::buildCornerAdTag(ConstraintList& constraints) {
    cornerAdTagView_->configureCornerBadge();
    addConstrainedSubviews(*this, {cornerAdTagView_});

    // The badge sits above the bottom card while the video plays and above the end card after it.
    adTagAboveBottomCardConstraint_ = cornerAdTagView_->bottomAnchor().equalTo(bottomCard_->topAnchor(), -8);
    constraints.insert(constraints.end(),
                       {
                           cornerAdTagView_->trailingAnchor().equalTo(safeAreaLayoutGuide().trailingAnchor(), -20),
                           adTagAboveBottomCardConstraint_,
                           cornerAdTagView_->widthAnchor().equalTo(32),
                           cornerAdTagView_->heightAnchor().equalTo(18),
                       });
}

void QORRewardedVideoAdView::buildEndCard(ConstraintList& constraints) {
    postPlayCard_->setBackgroundColor(Color::white());
    postPlayCard_->layer().setCornerRadius(24);
    // Only the two top corners are rounded, because the card reaches the view's bottom and side
    // edges, where round corners would let the media show through.
    postPlayCard_->layer().setMaskedCorners(CornerMask::minXMinY | CornerMask::maxXMinY);
    postPlayCard_->setClipsToBounds(true);
    postPlayCard_->setHidden(true);
    postPlayIconView_->setContentMode(ContentMode::scaleAspectFill);
    postPlayIconView_->layer().setCornerRadius(14);
    postPlayIconView_->setClipsToBounds(true);
    postPlayBrandLabel_->setFont(Font::system(18, Font::Weight::semibold));
    postPlayBrandLabel_->setTextColor(Color::rgb(0.15, 0.17, 0.20));
    postPlayBrandLabel_->setTextAlignment(TextAlignment::center);
    postPlayBrandLabel_->setNumberOfLines(1);
    postPlayDescLabel_->setFont(Font::system(14));
    postPlayDescLabel_->setTextColor(Color::rgb(0.38, 0.42, 0.47));
    postPlayDescLabel_->setTextAlignment(TextAlignment::center);
    postPlayDescLabel_->setNumberOfLines(1);
    styleComplianceArea(*postPlayComplianceRowStack_, *postPlayTagA_, *postPlayTagB_, *postPlayPrivacyEntryButton_,
                        *postPlayComplianceDetailLabel_);
    QORAdUIStyle::applyPrimaryCTAStyle(*postPlayCTAButton_, 20);
    postPlayCTAButton_->titleLabel().setFont(Font::system(18, Font::Weight::semibold));
    postPlayCloseButton_->setBackgroundColor(Color::white(0.08, 0.42));
    postPlayCard_->setAccessibilityIdentifier("qor_rewarded_postplay_panel");
    postPlayCTAButton_->setAccessibilityIdentifier("qor_rewarded_postplay_cta");
    postPlayCloseButton_->setAccessibilityIdentifier("qor_rewarded_postplay_close");
    postPlayComplianceDetailLabel_->setAccessibilityIdentifier("qor_rewarded_postplay_compliance_detail");

    // The close button is a sibling of the card, not its child: it sits at the top of the screen,
    // outside the card's clipped bounds. Hiding or showing the card therefore does not affect it,
    // and its visibility has to be handled separately.
    addConstrainedSubviews(*this, {postPlayCard_, postPlayCloseButton_});
    addConstrainedSubviews(*postPlayCard_, {postPlayIconView_, postPlayBrandLabel_, postPlayComplianceRowStack_,
                                            postPlayComplianceDetailLabel_, postPlayDescLabel_, postPlayCTAButton_});
    addConstrainedArrangedSubviews(*postPlayComplianceRowStack_,
                                   {postPlayTagA_, postPlayTagB_, postPlayPrivacyEntryButton_});

    auto& safe = safeAreaLayoutGuide();
    auto& end = *postPlayCard_;
    // The close button takes the top-left corner: the pill moves to its right then, and the ad badge above
    // the end card.
    rewardPillAfterCloseConstraint_ = rewardPill_->leadingAnchor().equalTo(postPlayCloseButton_->trailingAnchor(), 8);
    adTagAbovePostPlayCardConstraint_ = cornerAdTagView_->bottomAnchor().equalTo(end.topAnchor(), -8);
    // A hidden label or row still holds its place in these constraints. Without compliance
    // information the description is therefore tied straight to the brand name, 12 points below
    // it, instead of 8 below the compliance text; otherwise the gaps around the empty row would
    // remain.
    postPlayDescTopToComplianceConstraint_ =
        postPlayDescLabel_->topAnchor().equalTo(postPlayComplianceDetailLabel_->bottomAnchor(), 8);
    postPlayDescTopToBrandConstraint_ =
        postPlayDescLabel_->topAnchor().equalTo(postPlayBrandLabel_->bottomAnchor(), 12);
    postPlayBrandTopToIconConstraint_ = postPlayBrandLabel_->topAnchor().equalTo(postPlayIconView_->bottomAnchor(), 16);
    // The card keeps the lower half; what it holds sits in the middle of its room above the safe area, the button
    // straight under the texts (pinned to the bottom, it left an empty band above it).
    auto room = LayoutGuide::make("qor_rewarded_postplay_room");
    // This guide wraps the content from the icon's top to the button's bottom. Its height is the
    // sum of the chain between them: 186 points of icon, gaps and button, plus the heights of the
    // brand name, tag row, compliance text and description.
    auto content = LayoutGuide::make("qor_rewarded_postplay_content");
    end.addLayoutGuide(room);
    end.addLayoutGuide(content);
    // Without an icon the brand name starts at the top of the content, not 76 + 16 = 92 points
    // below it. The content gets 92 points shorter and, being centred, its texts and button move
    // up by 46. The icon view keeps its place at the same top edge, so it must be hidden when this
    // constraint is active.
    postPlayBrandTopToCardConstraint_ = postPlayBrandLabel_->topAnchor().equalTo(content->topAnchor());
    // Centring has priority 750 and gives way to the required margins of 34 above and 20 below. In
    // an 844-point view with a 34-point bottom inset the card is 422 high and the room 388.
    // Content up to 320 points is centred; from there to 334 the top margin holds and it sits
    // lower than the middle. Beyond 334 the required constraints no longer fit together, so added
    // rows or larger fonts have to stay within that.
    constraints.insert(
        constraints.end(),
        {
            postPlayCloseButton_->topAnchor().equalTo(safe.topAnchor(), 12),
            postPlayCloseButton_->leadingAnchor().equalTo(safe.leadingAnchor(), 12),
            postPlayCloseButton_->widthAnchor().equalTo(32),
            postPlayCloseButton_->heightAnchor().equalTo(32),
            end.leadingAnchor().equalTo(leadingAnchor()),
            end.trailingAnchor().equalTo(trailingAnchor()),
            end.bottomAnchor().equalTo(bottomAnchor()),
            end.heightAnchor().equalToMultiple(heightAnchor(), 0.5),
            room->topAnchor().equalTo(end.topAnchor()),
            room->bottomAnchor().equalTo(safe.bottomAnchor()),
            content->topAnchor().atLeast(room->topAnchor(), 34),
            content->bottomAnchor().atMost(room->bottomAnchor(), -20),
            content->bottomAnchor().equalTo(postPlayCTAButton_->bottomAnchor()),
            withPriority(content->centerYAnchor().equalTo(room->centerYAnchor()), 750),
            postPlayIconView_->centerXAnchor().equalTo(end.centerXAnchor()),
            postPlayIconView_->topAnchor().equalTo(content->topAnchor()),
            postPlayIconView_->widthAnchor().equalTo(76),
            postPlayIconView_->heightAnchor().equalTo(76),
            postPlayBrandTopToIconConstraint_,
            postPlayBrandLabel_->centerXAnchor().equalTo(end.centerXAnchor()),
            postPlayBrandLabel_->leadingAnchor().atLeast(end.leadingAnchor(), 20),
            postPlayBrandLabel_->trailingAnchor().atMost(end.trailingAnchor(), -20),
            postPlayComplianceRowStack_->topAnchor().equalTo(postPlayBrandLabel_->bottomAnchor(), 10),
            postPlayComplianceRowStack_->centerXAnchor().equalTo(end.centerXAnchor()),
            postPlayComplianceRowStack_->leadingAnchor().atLeast(end.leadingAnchor(), 24),
            postPlayComplianceRowStack_->trailingAnchor().atMost(end.trailingAnchor(), -24),
            postPlayComplianceDetailLabel_->topAnchor().equalTo(postPlayComplianceRowStack_->bottomAnchor(), 8),
            postPlayComplianceDetailLabel_->centerXAnchor().equalTo(end.centerXAnchor()),
            postPlayComplianceDetailLabel_->leadingAnchor().atLeast(end.leadingAnchor(), 24),
            postPlayComplianceDetailLabel_->trailingAnchor().atMost(end.trailingAnchor(), -24),
            postPlayDescTopToComplianceConstraint_,
            postPlayDescLabel_->centerXAnchor().equalTo(end.centerXAnchor()),
            postPlayDescLabel_->leadingAnchor().atLeast(end.leadingAnchor(), 20),
            postPlayDescLabel_->trailingAnchor().atMost(end.trailingAnchor(), -20),
            postPlayCTAButton_->leadingAnchor().equalTo(safe.leadingAnchor(), 34),
            postPlayCTAButton_->trailingAnchor().equalTo(safe.trailingAnchor(), -34),
            postPlayCTAButton_->heightAnchor().equalTo(44),
            postPlayCTAButton_->topAnchor().equalTo(postPlayDescLabel_->bottomAnchor(), 24),
        });
}

}  // namespace qor
