#include "qor/formats/rewarded/QORRewardedVideoAdView.h"

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/formats/rewarded/QORRewardedVideoCloseButton.h"
#include "qor/formats/rewarded/QORRewardedVideoReportCoordinator.h"
#include "qor/formats/rewarded/QORRewardedVideoRewardPill.h"
#include "qor/formats/rewarded/QORRewardedVideoSession.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORVideoPosterView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

constexpr const char* kRewardReadyText = "可领取奖励";
constexpr const char* kRewardIcon = "🎁";

QORError rewardedViewError(QORErrorCode code, const char* operation, const char* user, const char* debug) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    return QORError(code, std::move(context), std::string(user), std::string(debug), QORErrorDomain::request,
                    QORErrorLevel::error, QORErrorStage::request);
}

std::optional<std::string> rewardedNonBlank(const std::optional<std::string>& text) {
    return platform::text::trimmedNonEmpty(text);
}

// Media only over the web: a text that makes no http or https URL is no video URL.
std::optional<platform::URL> rewardedVideoURL(const std::string& trimmedText) {
    auto url = platform::URL::parse(trimmedText);
    if (!url) return std::nullopt;
    const std::string scheme = platform::text::lowercased(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

void applyRewardedTagStyle(Label& label) {
    label.setFont(Font::system(11, Font::Weight::semibold));
    label.setTextColor(Color::rgb(1.0, 0.23, 0.45));
    label.setBackgroundColor(Color::rgb(1.0, 0.92, 0.95));
    label.layer().setCornerRadius(4);
    label.setClipsToBounds(true);
    label.setTextAlignment(TextAlignment::center);
}

void applyRewardedPrivacyEntryStyle(Button& button) {
    button.setTitle("隐私/详情", ControlState::normal);
    button.setTitleColor(Color::rgb(0.13, 0.5, 0.95), ControlState::normal);
    button.titleLabel().setFont(Font::system(11, Font::Weight::medium));
    button.setBackgroundColor(Color::rgb(0.93, 0.96, 1.0));
    button.layer().setCornerRadius(10);
    button.setContentEdgeInsets(EdgeInsets{2, 8, 2, 8});
}

// The row of tags and the privacy entry, and the compliance text under it: alike on both cards.
void styleComplianceArea(StackView& row, Label& tagA, Label& tagB, Button& privacyEntry, Label& detail) {
    row.setAxis(LayoutAxis::horizontal);
    row.setAlignment(StackAlignment::center);
    row.setSpacing(8);
    row.setDistribution(StackDistribution::fillProportionally);
    applyRewardedTagStyle(tagA);
    tagA.setHidden(true);
    applyRewardedTagStyle(tagB);
    applyRewardedPrivacyEntryStyle(privacyEntry);
    detail.setFont(Font::system(11));
    // Darker than the lighter grey (3.1 : 1 on white) the 11-point line first had, so that it reads on its card.
    detail.setTextColor(Color::rgb(0.40, 0.45, 0.50));
    detail.setNumberOfLines(2);
    detail.setTextAlignment(TextAlignment::center);
}

}  // namespace

QORRewardedVideoAdView::QORRewardedVideoAdView(const Rect& frame)
    : View(frame),
      backdropView_(std::make_shared<QORVideoBackdropView>()),
      playerView_(std::make_shared<QORVideoPlayerView>()),
      posterView_(std::make_shared<QORVideoPosterView>()),
      rewardPill_(std::make_shared<QORRewardedVideoRewardPill>()),
      cornerAdTagView_(std::make_shared<QORAdTagView>()),
      muteButton_(std::make_shared<QORVideoMuteButton>()),
      bottomCard_(std::make_shared<View>()),
      brandIconView_(std::make_shared<QORAdImageView>()),
      brandNameLabel_(std::make_shared<Label>()),
      productDescLabel_(std::make_shared<Label>()),
      tagA_(std::make_shared<Label>()),
      tagB_(std::make_shared<Label>()),
      privacyEntryButton_(std::make_shared<Button>(ButtonType::system)),
      complianceRowStack_(std::make_shared<StackView>()),
      complianceDetailLabel_(std::make_shared<Label>()),
      ctaButton_(std::make_shared<Button>(ButtonType::system)),
      postPlayCard_(std::make_shared<View>()),
      postPlayIconView_(std::make_shared<QORAdImageView>()),
      postPlayBrandLabel_(std::make_shared<Label>()),
      postPlayTagA_(std::make_shared<Label>()),
      postPlayTagB_(std::make_shared<Label>()),
      postPlayPrivacyEntryButton_(std::make_shared<Button>(ButtonType::system)),
      postPlayComplianceRowStack_(std::make_shared<StackView>()),
      postPlayComplianceDetailLabel_(std::make_shared<Label>()),
      postPlayDescLabel_(std::make_shared<Label>()),
      postPlayCTAButton_(std::make_shared<Button>(ButtonType::system)),
      postPlayCloseButton_(std::make_shared<QORRewardedVideoCloseButton>()) {
    setupViews();
}

QORRewardedVideoAdView::~QORRewardedVideoAdView() {
    for (auto& recognizer : gestureRecognizers()) recognizer->setDelegate(nullptr);
    prepareForReuse();
}

std::weak_ptr<QORRewardedVideoAdView> QORRewardedVideoAdView::weakSelf() {
    return std::static_pointer_cast<QORRewardedVideoAdView>(sharedFromThis());
}

void QORRewardedVideoAdView::setupViews() {
    setBackgroundColor(Color::clear());
    // In the order their constraints were always activated (the later of two conflicting ones breaks); the
    // stacking order is set at the end.
    ConstraintList constraints;
    buildMediaArea(constraints);
    buildTopBar(constraints);
    buildBottomCard(constraints);
    buildCornerAdTag(constraints);
    buildEndCard(constraints);
    LayoutConstraint::activate(constraints);
    connectControls();
    connectPlayerEvents();
    applyStackingOrder();
    resetRewardPresentation();
}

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
    rewardPillLeadingConstraint_ = rewardPill_->leadingAnchor().equalTo(safe.leadingAnchor(), 16);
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
    bottomCard_->layer().setCornerRadius(16);
    bottomCard_->layer().setShadowColor(Color::black());
    bottomCard_->layer().setShadowOpacity(0.12);
    bottomCard_->layer().setShadowOffset(Size{0, -2});
    bottomCard_->layer().setShadowRadius(8);
    brandIconView_->setContentMode(ContentMode::scaleAspectFill);
    brandIconView_->setBackgroundColor(Color::rgb(1.0, 0.92, 0.95));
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
    ctaButton_->titleLabel().setFont(Font::system(13, Font::Weight::semibold));
    ctaButton_->setContentEdgeInsets(EdgeInsets{7, 12, 7, 12});
    bottomCard_->setAccessibilityIdentifier("qor_rewarded_bottom_panel");
    ctaButton_->setAccessibilityIdentifier("qor_rewarded_cta");
    complianceDetailLabel_->setAccessibilityIdentifier("qor_rewarded_compliance_detail");

    addConstrainedSubviews(*this, {bottomCard_});
    addConstrainedSubviews(*bottomCard_, {brandIconView_, brandNameLabel_, productDescLabel_, complianceRowStack_,
                                          complianceDetailLabel_, ctaButton_});
    addConstrainedArrangedSubviews(*complianceRowStack_, {tagA_, tagB_, privacyEntryButton_});

    auto& safe = safeAreaLayoutGuide();
    auto& card = *bottomCard_;
    bottomCardHeightConstraint_ = card.heightAnchor().equalTo(64);
    brandNameBesideIconConstraint_ = brandNameLabel_->leadingAnchor().equalTo(brandIconView_->trailingAnchor(), 10);
    brandNameAtCardLeadingConstraint_ = brandNameLabel_->leadingAnchor().equalTo(card.leadingAnchor(), 12);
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
    postPlayDescTopToComplianceConstraint_ =
        postPlayDescLabel_->topAnchor().equalTo(postPlayComplianceDetailLabel_->bottomAnchor(), 8);
    postPlayDescTopToBrandConstraint_ =
        postPlayDescLabel_->topAnchor().equalTo(postPlayBrandLabel_->bottomAnchor(), 12);
    postPlayBrandTopToIconConstraint_ = postPlayBrandLabel_->topAnchor().equalTo(postPlayIconView_->bottomAnchor(), 16);
    // The card keeps the lower half; what it holds sits in the middle of its room above the safe area, the button
    // straight under the texts (pinned to the bottom, it left an empty band above it).
    auto room = LayoutGuide::make("qor_rewarded_postplay_room");
    auto content = LayoutGuide::make("qor_rewarded_postplay_content");
    end.addLayoutGuide(room);
    end.addLayoutGuide(content);
    postPlayBrandTopToCardConstraint_ = postPlayBrandLabel_->topAnchor().equalTo(content->topAnchor());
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

void QORRewardedVideoAdView::connectControls() {
    auto tap = std::make_shared<TapGestureRecognizer>(
        lifetime_.guard(this, [](QORRewardedVideoAdView& view, GestureRecognizer& recognizer) {
            view.onTapMainAsset(recognizer.location(&view));
        }));
    tap->setDelegate(this);
    addGestureRecognizer(std::move(tap));
    for (const auto& cta : {ctaButton_, postPlayCTAButton_}) {
        cta->addTarget(
            ControlEvent::touchUpInside,
            lifetime_.guard(this, [](QORRewardedVideoAdView& view, Control& sender) { view.onTapCTA(sender); }));
    }
    for (const auto& entry : {privacyEntryButton_, postPlayPrivacyEntryButton_}) {
        entry->addTarget(
            ControlEvent::touchUpInside,
            lifetime_.guard(this, [](QORRewardedVideoAdView& view, Control& sender) { view.onTapDetail(sender); }));
    }
    muteButton_->addTarget(ControlEvent::touchUpInside,
                           lifetime_.guard(this, [](QORRewardedVideoAdView& view, Control&) { view.onTapMute(); }));
    rewardPill_->onCloseTapped = lifetime_.guard(this, [](QORRewardedVideoAdView& view) { view.onTapSkip(); });
    postPlayCloseButton_->addTarget(
        ControlEvent::touchUpInside,
        lifetime_.guard(this, [](QORRewardedVideoAdView& view, Control&) { view.onTapClose(); }));
    bringSubviewToFront(*cornerAdTagView_);
}

void QORRewardedVideoAdView::connectPlayerEvents() {
    playerView_->onReadyToPlay = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        view.applyStackingOrder();
        view.posterView_->setHidden(true);
        if (const auto coordinator = view.reportCoordinator_) {
            coordinator->onVideoReady();
            coordinator->requestVideoAutoPlayIfPossible();
        }
    });
    playerView_->onPlayStarted = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        view.posterView_->setHidden(true);
        if (!view.mediaReadyForExposure_) {
            view.mediaReadyForExposure_ = true;
            if (view.pendingExposureStart_ || view.exposureConfig_.autoStart) view.startExposureIfReady();
        }
        if (view.playbackController_) view.playbackController_->onPlayStarted();
        view.refreshRewardPill();
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoStart();
    });
    playerView_->onPlayPaused = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoPaused();
    });
    playerView_->onPlayCompleted = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        if (view.didFinish_) return;
        view.presentPostPlay();
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoCompleted();
    });
    playerView_->onVASTTrackingEvent = lifetime_.guard(this, [](QORRewardedVideoAdView& view, QORVideoEvent event) {
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoTrackingEvent(event);
    });
    playerView_->onFailed = lifetime_.guard(this, [](QORRewardedVideoAdView& view, const QORError& error) {
        // An ended presentation has told its host its one end.
        if (view.didFinish_) return;
        const auto keep = view.sharedFromThis();
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoFailed(error);
        view.finish(QORRewardedVideoFinishReason::failed);
    });
}

void QORRewardedVideoAdView::applyZPositions() {
    backdropView_->layer().setZPosition(0);
    playerView_->layer().setZPosition(1);
    posterView_->layer().setZPosition(2);
    rewardPill_->layer().setZPosition(3);
    muteButton_->layer().setZPosition(3);
    bottomCard_->layer().setZPosition(3);
    postPlayCard_->layer().setZPosition(4);
    postPlayCloseButton_->layer().setZPosition(5);
    cornerAdTagView_->layer().setZPosition(5);
}

void QORRewardedVideoAdView::applyStackingOrder() {
    applyZPositions();
    sendSubviewToBack(*backdropView_);
    bringSubviewToFront(*playerView_);
    bringSubviewToFront(*posterView_);
    for (const View* view :
         std::initializer_list<const View*>{rewardPill_.get(), muteButton_.get(), bottomCard_.get(),
                                            postPlayCard_.get(), postPlayCloseButton_.get(), cornerAdTagView_.get()}) {
        bringSubviewToFront(*view);
    }
}

std::optional<std::string> QORRewardedVideoAdView::formatAppSize(std::optional<std::int64_t> bytes) {
    if (!bytes || *bytes <= 0) return std::nullopt;
    const double megabytes = static_cast<double>(*bytes) / 1024.0 / 1024.0;
    char buffer[64];
    if (megabytes >= 1024) {
        std::snprintf(buffer, sizeof buffer, "%.1fGB", megabytes / 1024.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1fMB", megabytes);
    }
    return std::string(buffer);
}

std::string QORRewardedVideoAdView::makeComplianceText(const std::optional<RespApp>& app) {
    if (!app) return "";
    std::vector<std::string> parts;
    if (auto v = rewardedNonBlank(app->developer)) parts.push_back("推广主体：" + *v);
    if (auto v = rewardedNonBlank(app->name)) parts.push_back("应用：" + *v);
    if (auto v = rewardedNonBlank(app->appVersion)) parts.push_back("版本：" + *v);
    if (auto v = formatAppSize(app->size)) parts.push_back("大小：" + *v);
    if (rewardedNonBlank(app->permission)) parts.push_back("权限：已提供");
    if (auto v = rewardedNonBlank(app->desc)) parts.push_back("说明：" + *v);
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += "  ";
        text += part;
    }
    return text;
}

std::string QORRewardedVideoAdView::coverImageURL(const QORRewardedVideoDisplayModel& model) {
    for (const std::string* candidate : {&model.rewardedData.posterURL, &model.videoData.posterURL,
                                         &model.displayModel->nativeData.mainImageURL, &model.rewardedData.iconURL}) {
        std::string text = platform::text::trimmed(*candidate);
        if (!text.empty()) return text;
    }
    return "";
}

void QORRewardedVideoAdView::applyComplianceLayout(bool hasCompliance, bool showsSponsorTag, bool showsPrivacyEntry,
                                                   bool postPlay) {
    if (!postPlay) {
        tagA_->setHidden(true);
        tagB_->setHidden(true);
        privacyEntryButton_->setHidden(true);
        complianceDetailLabel_->setHidden(!(hasCompliance && !complianceDetailLabel_->text().empty()));
        complianceRowStack_->setHidden(true);
        bottomCardHeightConstraint_->setConstant(hasCompliance ? 96 : 64);
        complianceRowStack_->setAxis(LayoutAxis::horizontal);
        return;
    }
    postPlayTagA_->setHidden(true);
    postPlayTagB_->setHidden(!(hasCompliance && showsSponsorTag));
    postPlayPrivacyEntryButton_->setHidden(!(hasCompliance && showsPrivacyEntry));
    postPlayComplianceDetailLabel_->setHidden(!(hasCompliance && !postPlayComplianceDetailLabel_->text().empty()));
    postPlayComplianceRowStack_->setHidden(!hasCompliance);
    // Deactivate first so the two never hold together.
    if (hasCompliance) {
        postPlayDescTopToBrandConstraint_->setActive(false);
        postPlayDescTopToComplianceConstraint_->setActive(true);
    } else {
        postPlayDescTopToComplianceConstraint_->setActive(false);
        postPlayDescTopToBrandConstraint_->setActive(true);
    }
    postPlayComplianceRowStack_->setAxis(LayoutAxis::horizontal);
}

bool QORRewardedVideoAdView::hasVideoURL() const {
    return model_ && !platform::text::trimmed(model_->videoData.videoAsset.url).empty();
}

void QORRewardedVideoAdView::bind(const QORRewardedVideoDisplayModel& model,
                                  std::shared_ptr<QORRewardedVideoEventBridge> eventBridge,
                                  std::optional<QORAdActionHandler> actionHandler,
                                  const QORExposureConfig& exposureConfig) {
    prepareForReuse();
    const auto& decision = model.displayModel->strategyDecision;
    const QORExposureConfig resolved =
        QORDisplayPolicyResolver::exposureConfig(exposureConfig, decision ? &*decision : nullptr);
    model_ = model;
    eventBridge_ = eventBridge;
    actionHandler_ = std::move(actionHandler);
    exposureConfig_ = resolved;
    playbackController_ = std::make_shared<QORRewardedVideoPlaybackController>(model.rewardedData.skipAfterSeconds);
    mediaReadyForExposure_ = false;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
    const std::string videoText = platform::text::trimmed(model.videoData.videoAsset.url);

    auto coordinator = std::make_shared<QORRewardedVideoReportCoordinator>(
        std::move(eventBridge), resolved, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), std::make_shared<QORRewardedVideoRewardController>(),
        QORRequestContext::make(QORErrorModule::sdk, "rewardedVideoView"));
    reportCoordinator_ = coordinator;
    coordinator->onBind(model);
    // A video that cannot play is refused before anything announces the show.
    const auto url = rewardedVideoURL(videoText);
    if (!url) {
        coordinator->onVideoFailed(
            videoText.empty() ? rewardedViewError(QORErrorCode::invalidResponseFormat, "rewardedMissingRequiredVideo",
                                                  "响应结构异常", "rewarded video requires a non-empty video asset")
                              : rewardedViewError(QORErrorCode::missingRequiredField, "rewardedBind", "缺少必要字段",
                                                  "missing rewarded video url"));
        coordinator->onRecycle();
        model_.reset();
        reportCoordinator_.reset();
        return;
    }
    if (!coordinator->attachOpenMeasurement(sharedFromThis())) {
        model_.reset();
        reportCoordinator_.reset();
        return;
    }
    coordinator->onShown();

    const auto weak = weakSelf();
    auto calculator = std::make_shared<QORVisibilityCalculator>(weak, resolved.minimumAlpha);
    exposureTracker_ = std::make_shared<QORExposureTracker>(
        resolved, std::make_shared<QORExposureObserver>(),
        [calculator] { return runOnMainSync([&] { return calculator->snapshot(); }); },
        [weak] {
            const auto view = weak.lock();
            if (!view || !view->model_) return;
            if (const auto c = view->reportCoordinator_) c->onDisplay(view->model_->displayModel);
        });
    lifecycleController_ = std::make_shared<QORDisplayLifecycleController>(
        std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            if (const auto view = weak.lock()) view->handleLifecycleActiveChanged(active);
        });
    lifecycleController_->start(window() != nullptr, true);
    coordinator->attach(exposureTracker_, lifecycleController_->monitor(), [weak](bool active) {
        if (const auto view = weak.lock()) view->handlePlaybackActiveChanged(active);
    });
    coordinator->onViewAttachmentChanged(window() != nullptr);
    timeoutController_ = std::make_shared<QORRewardedVideoTimeoutController>();

    const QORRewardedVideoAdData& data = model.rewardedData;
    const std::optional<RespApp>& app = data.rawBid->app;
    const bool hasDeveloper = app && rewardedNonBlank(app->developer);
    const bool hasPrivacy = app && rewardedNonBlank(app->privacyPolicy);
    const std::string compliance = makeComplianceText(app);
    const bool hasCompliance = hasDeveloper || hasPrivacy || !compliance.empty();
    const std::string callToAction = data.callToAction.empty() ? "查看详情" : data.callToAction;
    if (!data.iconURL.empty()) brandIconView_->setImageURL(data.iconURL);
    brandNameLabel_->setText(data.title);
    productDescLabel_->setText(data.descriptionText);
    tagA_->setText("");
    tagB_->setText(" 推广主体 ");
    privacyEntryButton_->setHidden(!hasPrivacy);
    complianceDetailLabel_->setText(compliance);
    applyComplianceLayout(hasCompliance, false, hasPrivacy, false);
    ctaButton_->setTitle(callToAction, ControlState::normal);
    if (!data.iconURL.empty()) postPlayIconView_->setImageURL(data.iconURL);
    applyIconSlots(!data.iconURL.empty());
    postPlayBrandLabel_->setText(data.title);
    postPlayDescLabel_->setText(data.descriptionText);
    postPlayTagA_->setText("");
    postPlayTagB_->setText(" 推广主体 ");
    postPlayComplianceDetailLabel_->setText(compliance);
    applyComplianceLayout(hasCompliance, hasDeveloper, hasPrivacy, true);
    postPlayCTAButton_->setTitle(callToAction, ControlState::normal);

    muteButton_->setMuted(model.videoData.playbackConfig.initialMuted);

    backdropView_->configure(coverImageURL(model), model.videoData.videoAsset.url);
    backdropView_->setHidden(false);
    if (!data.posterURL.empty()) posterView_->setImageURL(data.posterURL);
    applyStackingOrder();
    resetRewardPresentation();

    playerView_->setHidden(false);
    playerView_->load(*url, model.videoData.playbackConfig.initialMuted);
    presentable_ = true;
    refreshRewardPill();
}

void QORRewardedVideoAdView::startIfNeeded() {
    if (didStart_) return;
    didStart_ = true;
    startExposureIfReady();
    if (hasVideoURL() && reportCoordinator_) reportCoordinator_->requestVideoAutoPlayIfPossible();
    if (model_ && timeoutController_) {
        const auto weak = weakSelf();
        timeoutController_->start(model_->rewardedData.showTimeout, [weak] {
            platform::DispatchQueue::main()->async([weak] {
                if (const auto view = weak.lock()) view->finish(QORRewardedVideoFinishReason::autoClosed);
            });
        });
    }
    startSkipTimer();
}

void QORRewardedVideoAdView::startExposureIfReady() {
    if (mediaReadyForExposure_) {
        pendingExposureStart_ = false;
        if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(lifecycleActiveForExposure_);
        if (exposureConfig_.autoStart && exposureTracker_ && !exposureTracker_->isRunning()) exposureTracker_->start();
    } else {
        pendingExposureStart_ = true;
        if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(false);
    }
}

void QORRewardedVideoAdView::startSkipTimer() {
    if (skipTimer_) skipTimer_->cancel();
    skipTimer_.reset();
    const auto weak = weakSelf();
    skipTimer_ = platform::DispatchTimer::make(platform::DispatchQueue::main(), [weak] {
        if (const auto view = weak.lock()) view->refreshRewardPill();
    });
    skipTimer_->schedule(0, 1.0);
    skipTimer_->resume();
}

void QORRewardedVideoAdView::showRewardReady() {
    rewardPill_->setRewardReady(true);
    rewardPill_->iconLabel().setText(kRewardIcon);
    rewardPill_->textLabel().setText(kRewardReadyText);
    rewardPill_->closeButton().setEnabled(true);
    rewardPill_->closeButton().setAlpha(1.0);
}

void QORRewardedVideoAdView::refreshRewardPill() {
    if (model_ && !model_->rewardedData.skipEnabled) {
        rewardPill_->setRewardReady(false);
        rewardPill_->iconLabel().setText(kRewardIcon);
        rewardPill_->closeButton().setEnabled(false);
        rewardPill_->closeButton().setAlpha(0.72);
        return;
    }
    if (rewardReadyPresented_) {
        showRewardReady();
        return;
    }
    const std::int64_t elapsed = playbackController_ ? playbackController_->elapsedSeconds() : 0;
    const std::int64_t skipAfter = playbackController_ ? playbackController_->skipAfterSeconds() : 0;
    const bool canSkip = playbackController_ && elapsed >= skipAfter;
    std::int64_t remaining = playbackController_ ? skipAfter - elapsed : 0;
    if (remaining < 0) remaining = 0;
    if (remaining <= 5 && model_ && model_->rewardedData.rewardOnVideoComplete) {
        if (reportCoordinator_) {
            rewardReadyPresented_ = reportCoordinator_->grantRewardIfNeeded();
            if (rewardReadyPresented_) {
                showRewardReady();
                return;
            }
        } else {
            rewardReadyPresented_ = false;
        }
    }
    rewardPill_->setRewardReady(false);
    rewardPill_->iconLabel().setText(kRewardIcon);
    rewardPill_->updateCountdown(remaining);
    rewardPill_->closeButton().setEnabled(canSkip);
    rewardPill_->closeButton().setAlpha(canSkip ? 1.0 : 0.72);
}

void QORRewardedVideoAdView::resetRewardPresentation() {
    rewardReadyPresented_ = false;
    applyStackingOrder();
    rewardPill_->setHidden(false);
    muteButton_->setHidden(false);
    bottomCard_->setHidden(false);
    rewardPill_->setRewardReady(false);
    rewardPill_->iconLabel().setText(kRewardIcon);
    postPlayCard_->setHidden(true);
    postPlayCloseButton_->setHidden(true);
    rewardPill_->closeButton().setHidden(false);
    placeCornerControls(false);
}

void QORRewardedVideoAdView::placeCornerControls(bool postPlay) {
    const std::vector<ConstraintRef> playing{rewardPillLeadingConstraint_, adTagAboveBottomCardConstraint_};
    const std::vector<ConstraintRef> ended{rewardPillAfterCloseConstraint_, adTagAbovePostPlayCardConstraint_};
    LayoutConstraint::deactivate(postPlay ? playing : ended);
    LayoutConstraint::activate(postPlay ? ended : playing);
}

void QORRewardedVideoAdView::applyIconSlots(bool hasIcon) {
    brandIconView_->setHidden(!hasIcon);
    (hasIcon ? brandNameAtCardLeadingConstraint_ : brandNameBesideIconConstraint_)->setActive(false);
    (hasIcon ? brandNameBesideIconConstraint_ : brandNameAtCardLeadingConstraint_)->setActive(true);
    postPlayIconView_->setHidden(!hasIcon);
    postPlayBrandTopToCardConstraint_->setActive(!hasIcon);
    postPlayBrandTopToIconConstraint_->setActive(hasIcon);
}

void QORRewardedVideoAdView::presentPostPlay() {
    rewardReadyPresented_ = true;
    showRewardReady();
    rewardPill_->setHidden(false);
    bottomCard_->setHidden(true);
    postPlayCard_->setHidden(false);
    postPlayCloseButton_->setHidden(false);
    // The end card's close button is the one way out: the pill's skip beside it read as a second close.
    rewardPill_->closeButton().setHidden(true);
    muteButton_->setHidden(false);
    placeCornerControls(true);
}

void QORRewardedVideoAdView::handleLifecycleActiveChanged(bool active) {
    lifecycleActiveForExposure_ = active;
    if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(active && mediaReadyForExposure_);
    if (!active) playerView_->pause();
}

void QORRewardedVideoAdView::handlePlaybackActiveChanged(bool active) {
    if (!hasVideoURL()) return;
    if (active) {
        playerView_->play();
    } else {
        playerView_->pause();
    }
}

void QORRewardedVideoAdView::setHostPageVisible(bool visible) {
    if (lifecycleController_) lifecycleController_->setHostVisible(visible);
    if (reportCoordinator_) reportCoordinator_->onHostVisibilityChanged(visible);
}

void QORRewardedVideoAdView::didMoveToWindow() {
    View::didMoveToWindow();
    const bool attached = window() != nullptr;
    if (lifecycleController_) lifecycleController_->setAttachedToWindow(attached);
    if (reportCoordinator_) reportCoordinator_->onViewAttachmentChanged(attached);
    if (attached) startIfNeeded();
}

bool QORRewardedVideoAdView::gestureRecognizerShouldReceive(GestureRecognizer&, const Touch& touch) {
    for (const View* view = touch.view(); view != nullptr; view = view->superview()) {
        if (view == this) return true;
        if (dynamic_cast<const Control*>(view) != nullptr) return false;
    }
    return true;
}

void QORRewardedVideoAdView::handleClick(std::optional<Point> point, QORAdClickSource source) {
    if (!model_ || !actionHandler_) return;
    std::shared_ptr<QORAdEventSink> sink = reportCoordinator_;
    if (!sink) sink = eventBridge_;
    actionHandler_->handleClick(model_->displayModel, point, source, std::move(sink));
}

void QORRewardedVideoAdView::onTapMainAsset(std::optional<Point> point) {
    handleClick(point, QORAdClickSource::mainAsset);
}

void QORRewardedVideoAdView::onTapCTA(View& sender) {
    handleClick(sender.convertPointTo(sender.bounds().center(), this), QORAdClickSource::cta);
}

void QORRewardedVideoAdView::onTapDetail(View& sender) {
    handleClick(sender.convertPointTo(sender.bounds().center(), this), QORAdClickSource::detail);
}

void QORRewardedVideoAdView::onTapClose() {
    if (didFinish_) return;
    const auto keep = sharedFromThis();
    const auto coordinator = reportCoordinator_;
    if (coordinator && coordinator->onUserClose(false)) finish(QORRewardedVideoFinishReason::closedByUser);
}

void QORRewardedVideoAdView::onTapSkip() {
    if (didFinish_) return;
    const auto keep = sharedFromThis();
    if (model_ && !model_->rewardedData.skipEnabled) return;
    if (!playbackController_ || playbackController_->elapsedSeconds() < playbackController_->skipAfterSeconds()) return;
    const auto coordinator = reportCoordinator_;
    if (coordinator && coordinator->onUserClose(true)) finish(QORRewardedVideoFinishReason::skipped);
}

void QORRewardedVideoAdView::onTapMute() {
    const bool muted = !muteButton_->isMuted();
    muteButton_->setMuted(muted);
    playerView_->setMuted(muted);
}

void QORRewardedVideoAdView::stopPresentationWork() {
    if (exposureTracker_) exposureTracker_->stop();
    if (lifecycleController_) lifecycleController_->stop();
    if (timeoutController_) timeoutController_->cancel();
    if (skipTimer_) skipTimer_->cancel();
    skipTimer_.reset();
}

void QORRewardedVideoAdView::finish(QORRewardedVideoFinishReason reason) {
    if (didFinish_) return;
    didFinish_ = true;
    stopPresentationWork();
    // The show is over, whatever ended it: nothing of it is reported, and its player goes.
    if (reportCoordinator_) reportCoordinator_->endShow();
    playerView_->reset();
    if (onFinished) {
        const auto callback = onFinished;
        callback(reason);
    }
}

void QORRewardedVideoAdView::prepareForReuse() {
    stopPresentationWork();
    if (reportCoordinator_) reportCoordinator_->onRecycle();
    playerView_->reset();
    model_.reset();
    eventBridge_.reset();
    reportCoordinator_.reset();
    actionHandler_.reset();
    exposureTracker_.reset();
    lifecycleController_.reset();
    timeoutController_.reset();
    playbackController_.reset();
    didStart_ = false;
    didFinish_ = false;
    rewardReadyPresented_ = false;
    presentable_ = false;
    mediaReadyForExposure_ = true;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
    for (const auto& label :
         {brandNameLabel_, productDescLabel_, tagA_, tagB_, complianceDetailLabel_, postPlayBrandLabel_, postPlayTagA_,
          postPlayTagB_, postPlayComplianceDetailLabel_, postPlayDescLabel_}) {
        label->setText("");
    }
    ctaButton_->setTitle(std::nullopt, ControlState::normal);
    postPlayCTAButton_->setTitle(std::nullopt, ControlState::normal);
    rewardPill_->setRewardReady(false);
    rewardPill_->iconLabel().setText(kRewardIcon);
    rewardPill_->updateCountdown(0);
    for (const auto& hidden : std::initializer_list<std::shared_ptr<View>>{
             tagA_, tagB_, privacyEntryButton_, complianceDetailLabel_, complianceRowStack_, postPlayTagA_,
             postPlayTagB_, postPlayPrivacyEntryButton_, postPlayComplianceDetailLabel_, postPlayComplianceRowStack_}) {
        hidden->setHidden(true);
    }
    bottomCardHeightConstraint_->setConstant(64);
    complianceRowStack_->setAxis(LayoutAxis::horizontal);
    postPlayDescTopToComplianceConstraint_->setActive(false);
    postPlayDescTopToBrandConstraint_->setActive(true);
    postPlayComplianceRowStack_->setAxis(LayoutAxis::horizontal);
    backdropView_->reset();
    const std::initializer_list<QORAdImageView*> images{posterView_.get(), brandIconView_.get(),
                                                        postPlayIconView_.get()};
    for (QORAdImageView* image : images) image->cancelImageLoad();
    posterView_->onImageLoadFinished = nullptr;
    for (QORAdImageView* image : images) image->setImage(nullptr);
    posterView_->setHidden(false);
    applyIconSlots(true);
}

}  // namespace qor
