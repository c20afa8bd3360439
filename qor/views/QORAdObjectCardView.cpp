/*
 * Shows one ad as a card: media over the whole area, a white panel of texts with a call to action,
 * and a badge and close button on top. Binding clears the previous ad, builds an event
 * coordinator, exposure tracker and lifecycle monitor for the new one, then fills in texts and
 * media. The end of a media load lets exposure tracking begin, and a recorded exposure lets a
 * video autoplay. Taps go to the action handler with the coordinator as their event sink. Several
 * pictures take turns in one image view, driven by a timer that depends on the card being visible.
 */
#include "qor/views/QORAdObjectCardView.h"

#include <utility>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/Window.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdCloseButton.h"
#include "qor/views/QORAdComplianceInfoView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;
namespace text = platform::text;

namespace {

// Alpha up to and including this counts as invisible for the carousel. Exposure uses its own
// `minimumAlpha` from the configuration.
constexpr double kVisibleAlpha = 0.01;
const AnimationOptions kCarouselTransition = AnimationOptions::transitionCrossDissolve |
                                             AnimationOptions::allowAnimatedContent |
                                             AnimationOptions::beginFromCurrentState;

}  // namespace

QORAdObjectCardView::QORAdObjectCardView(const Rect& frame)
    : QORAdCardView(frame),
      backdropView_(std::make_shared<QORVideoBackdropView>()),
      imageView_(std::make_shared<QORAdImageView>()),
      multiImageStackView_(std::make_shared<StackView>()),
      playerView_(std::make_shared<QORVideoPlayerView>()),
      infoPanel_(std::make_shared<View>()),
      titleLabel_(std::make_shared<Label>()),
      descLabel_(std::make_shared<Label>()),
      complianceView_(std::make_shared<QORAdComplianceInfoView>()),
      ctaButton_(std::make_shared<Button>(ButtonType::system)),
      closeButton_(std::make_shared<QORAdCloseButton>()),
      adTagView_(std::make_shared<QORAdTagView>()) {
    setupViews();
}

// The order of the build steps matters beyond the stacking: the badge is constrained to the info
// panel, so the panel has to be a subview before the constraints are activated, and
// `setComplianceVisible` changes constraints that `buildInfoPanel` creates.
void QORAdObjectCardView::setupViews() {
    applyCardStyle();
    setClipsToBounds(true);
    setAccessibilityIdentifier("qor_ad_object_card");

    // Back to front; the constraints are activated together once the whole tree stands.
    ConstraintList constraints;
    buildMediaArea(constraints);
    buildInfoPanel(constraints);
    buildCloseButton(constraints);
    buildAdTag(constraints);
    LayoutConstraint::activate(constraints);
    connectControls();
    bringSubviewToFront(*adTagView_);
    // Raised last, so the close button lies above everything else, the badge included.
    bringSubviewToFront(*closeButton_);
    setComplianceVisible(false);
    connectVideoEvents();
}

// The blurred backdrop, the picture, the row of pictures and the video, each filling the card.
void QORAdObjectCardView::buildMediaArea(ConstraintList& constraints) {
    backdropView_->setAccessibilityIdentifier("qor_ad_object_card_material_backdrop");
    backdropView_->tintView().setBackgroundColor(Color::white(1, 0.34));

    imageView_->setContentMode(ContentMode::scaleAspectFit);
    imageView_->setClipsToBounds(true);
    imageView_->setBackgroundColor(Color::clear());
    imageView_->setAccessibilityIdentifier("qor_ad_object_card_image");

    multiImageStackView_->setAxis(LayoutAxis::horizontal);
    multiImageStackView_->setAlignment(StackAlignment::fill);
    multiImageStackView_->setDistribution(StackDistribution::fillEqually);
    multiImageStackView_->setSpacing(6);
    multiImageStackView_->setHidden(true);
    multiImageStackView_->setAccessibilityIdentifier("qor_ad_object_card_multi_image_stack");
    for (std::size_t i = 0; i < multiImageViews_.size(); ++i) {
        multiImageViews_[i] = std::make_shared<QORAdImageView>();
        multiImageViews_[i]->setContentMode(ContentMode::scaleAspectFill);
        multiImageViews_[i]->setClipsToBounds(true);
        multiImageViews_[i]->setAccessibilityIdentifier("qor_ad_object_card_multi_image_" + std::to_string(i));
        multiImageStackView_->addArrangedSubview(multiImageViews_[i]);
    }

    playerView_->setVideoGravity(platform::media::VideoGravity::resizeAspect);
    // The player stays hidden until `onPlayStarted` swaps it with the picture, so the cover is
    // what shows while the clip loads.
    playerView_->setHidden(true);
    playerView_->setAccessibilityIdentifier("qor_ad_object_card_video_player");

    addConstrainedSubviews(*this, {backdropView_, imageView_, multiImageStackView_, playerView_});
    // The casts give the three views one pointer type for the list. The player is left out because
    // `clipFrame_` adds its constraints and is told the clip's size later.
    for (const auto& fill : {std::static_pointer_cast<View>(backdropView_), std::static_pointer_cast<View>(imageView_),
                             std::static_pointer_cast<View>(multiImageStackView_)}) {
        constraints.push_back(fill->topAnchor().equalTo(topAnchor()));
        constraints.push_back(fill->leadingAnchor().equalTo(leadingAnchor()));
        constraints.push_back(fill->trailingAnchor().equalTo(trailingAnchor()));
        constraints.push_back(fill->bottomAnchor().equalTo(bottomAnchor()));
    }
    clipFrame_.build(*this, *playerView_, constraints);
}

// The white panel at the bottom: title, description and compliance line beside the call to action.
void QORAdObjectCardView::buildInfoPanel(ConstraintList& constraints) {
    // Opaque: over a video the clip's lines ran through the texts of a translucent panel.
    infoPanel_->setBackgroundColor(Color::white());
    infoPanel_->layer().setCornerRadius(10);
    infoPanel_->setClipsToBounds(true);
    // The panel takes no touches itself, so a tap on its white area counts as a tap on the card.
    infoPanel_->setUserInteractionEnabled(false);
    infoPanel_->setAccessibilityIdentifier("qor_ad_object_card_info_panel");

    titleLabel_->setNumberOfLines(1);
    titleLabel_->setFont(Font::system(14, Font::Weight::semibold));
    titleLabel_->setTextColor(QORAdUIStyle::titleTextColor());
    titleLabel_->setAccessibilityIdentifier("qor_ad_object_card_title");
    descLabel_->setNumberOfLines(1);
    descLabel_->setFont(Font::system(11));
    // The caption grey reads at 3.2 : 1 on white, too faint for 11-point text.
    descLabel_->setTextColor(QORAdUIStyle::bodyTextColor());
    descLabel_->setAccessibilityIdentifier("qor_ad_object_card_desc");
    complianceView_->setAccessibilityIdentifier("qor_ad_object_card_compliance");

    QORAdUIStyle::applyPrimaryCTAStyle(*ctaButton_, 15);
    ctaButton_->titleLabel().setFont(Font::system(12, Font::Weight::semibold));
    ctaButton_->setContentEdgeInsets(EdgeInsets{6, 10, 6, 10});
    ctaButton_->setAccessibilityIdentifier("qor_ad_object_card_cta");
    // As wide as its text needs (at least 78): the title takes the rest and gives way first.
    ctaButton_->setContentHuggingPriority(layoutPriority::defaultHigh, LayoutAxis::horizontal);
    ctaButton_->setContentCompressionResistancePriority(layoutPriority::defaultHigh + 1, LayoutAxis::horizontal);

    // The panel's views lie over the media as its siblings; the panel only draws the white under them.
    addConstrainedSubviews(*this, {infoPanel_, titleLabel_, descLabel_, complianceView_, ctaButton_});

    // The two heights are kept as members because `setComplianceVisible` switches them together.
    infoPanelHeightConstraint_ = infoPanel_->heightAnchor().equalTo(64);
    complianceHeightConstraint_ = complianceView_->heightAnchor().equalTo(0);
    // Two alternatives for the title's vertical place. Just the first goes into the list activated
    // at setup; `placeTitle` switches between them, and both at once would contradict each other.
    titleAtPanelTopConstraint_ = titleLabel_->topAnchor().equalTo(infoPanel_->topAnchor(), 8);
    titleCentredInPanelConstraint_ = titleLabel_->centerYAnchor().equalTo(infoPanel_->centerYAnchor());
    constraints.insert(constraints.end(), {
                                              infoPanel_->leadingAnchor().equalTo(leadingAnchor(), 8),
                                              infoPanel_->trailingAnchor().equalTo(trailingAnchor(), -8),
                                              infoPanel_->bottomAnchor().equalTo(bottomAnchor(), -8),
                                              infoPanelHeightConstraint_,
                                              titleAtPanelTopConstraint_,
                                              titleLabel_->leadingAnchor().equalTo(infoPanel_->leadingAnchor(), 10),
                                              titleLabel_->trailingAnchor().equalTo(ctaButton_->leadingAnchor(), -8),
                                              descLabel_->topAnchor().equalTo(titleLabel_->bottomAnchor(), 2),
                                              descLabel_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                                              descLabel_->trailingAnchor().equalTo(titleLabel_->trailingAnchor()),
                                              complianceView_->topAnchor().equalTo(descLabel_->bottomAnchor(), 4),
                                              complianceView_->leadingAnchor().equalTo(titleLabel_->leadingAnchor()),
                                              complianceView_->trailingAnchor().equalTo(ctaButton_->trailingAnchor()),
                                              complianceHeightConstraint_,
                                              complianceView_->bottomAnchor().atMost(infoPanel_->bottomAnchor(), -6),
                                              ctaButton_->trailingAnchor().equalTo(infoPanel_->trailingAnchor(), -10),
                                              ctaButton_->centerYAnchor().equalTo(infoPanel_->centerYAnchor()),
                                              ctaButton_->widthAnchor().atLeast(78),
                                              ctaButton_->heightAnchor().equalTo(30),
                                          });
}

void QORAdObjectCardView::buildCloseButton(ConstraintList& constraints) {
    closeButton_->setAccessibilityIdentifier("qor_ad_object_card_close");
    addConstrainedSubviews(*this, {closeButton_});
    constraints.insert(constraints.end(), {
                                              closeButton_->topAnchor().equalTo(topAnchor(), 6),
                                              closeButton_->trailingAnchor().equalTo(trailingAnchor(), -6),
                                              closeButton_->widthAnchor().equalTo(32),
                                              closeButton_->heightAnchor().equalTo(32),
                                          });
}

void QORAdObjectCardView::buildAdTag(ConstraintList& constraints) {
    adTagView_->configureCornerBadge();
    adTagView_->setAccessibilityIdentifier("qor_ad_object_card_ad_tag");
    addConstrainedSubviews(*this, {adTagView_});
    constraints.insert(
        constraints.end(),
        {
            // Over the picture just above the panel: in the card's corner it would sit on the panel's corner,
            // against the call to action and over the end of the compliance rows.
            adTagView_->trailingAnchor().equalTo(infoPanel_->trailingAnchor()),
            adTagView_->bottomAnchor().equalTo(infoPanel_->topAnchor(), -6),
            adTagView_->widthAnchor().equalTo(32),
            adTagView_->heightAnchor().equalTo(18),
        });
}

// A tap on the card carries its point in the card's own coordinates. The two buttons report
// through their own targets and pass no touch point.
void QORAdObjectCardView::connectControls() {
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>(lifetime_.guard(
        this,
        [](QORAdObjectCardView& card, GestureRecognizer& recognizer) { card.onTapCard(recognizer.location(&card)); })));
    ctaButton_->addTarget(ControlEvent::touchUpInside,
                          lifetime_.guard(this, [](QORAdObjectCardView& card, Control&) { card.onTapCTA(); }));
    closeButton_->addTarget(ControlEvent::touchUpInside,
                            lifetime_.guard(this, [](QORAdObjectCardView& card, Control&) { card.onTapClose(); }));
}

// Connected once at construction and kept from one ad to the next, since `prepareForReuse` does
// not clear these callbacks. The handlers that report something therefore check `model_` first: an
// event that arrives after the card was cleared finds no model and is dropped.
void QORAdObjectCardView::connectVideoEvents() {
    // The clip's size is known only now. A late call on a cleared card stops inside `mediaReady`,
    // because clearing leaves the media marked as ready.
    playerView_->onReadyToPlay = lifetime_.guard(this, [](QORAdObjectCardView& card) {
        card.clipFrame_.fitClip(card.playerView_->presentationSize());
        card.mediaReady();
    });
    playerView_->onPlayStarted = lifetime_.guard(this, [](QORAdObjectCardView& card) {
        card.imageView_->setHidden(true);
        card.playerView_->setHidden(false);
        // The flag limits the start event to one per binding, however often playback starts again
        // after a pause.
        if (!card.model_ || card.didReportVideoStart_) return;
        card.didReportVideoStart_ = true;
        card.reportVideoEvent(QORVideoEvent::start);
    });
    playerView_->onPlayCompleted = lifetime_.guard(this, [](QORAdObjectCardView& card) {
        if (!card.model_ || card.didReportVideoEnd_) return;
        card.didReportVideoEnd_ = true;
        card.reportVideoEvent(QORVideoEvent::end);
    });
    // These events go to the coordinator as they come; no flag here holds back a repeated one.
    playerView_->onVASTTrackingEvent = lifetime_.guard(this, [](QORAdObjectCardView& card, QORVideoEvent event) {
        if (card.model_ && card.eventCoordinator_) card.eventCoordinator_->handleVideoEvent(*card.model_, event);
    });
    playerView_->onFailed = lifetime_.guard(this, [](QORAdObjectCardView& card, const QORError& error) {
        // Falls back to the cover. `mediaReady` is called although the clip failed, because
        // exposure would otherwise wait for a video that never gets ready.
        if (!card.model_) return;
        if (card.eventCoordinator_) {
            card.eventCoordinator_->forwardVideoEventToOpenMeasurement(
                QORVideoEvent::error, card.model_->videoAsset ? card.model_->videoAsset->duration.value_or(0) : 0);
        }
        card.playerView_->setHidden(true);
        card.imageView_->setHidden(false);
        card.mediaReady();
        // The model is checked again because `mediaReady` has run tracker and coordinator code
        // since the first check.
        if (card.eventCoordinator_ && card.eventBridge_ && card.model_) {
            card.eventBridge_->onActionFailed(*card.model_, error);
        }
    });
}

// The player's callbacks go first: `prepareForReuse` pauses and resets the player, and nothing
// that sets off may reach a card that is being destroyed.
QORAdObjectCardView::~QORAdObjectCardView() {
    playerView_->onReadyToPlay = nullptr;
    playerView_->onPlayStarted = nullptr;
    playerView_->onPlayCompleted = nullptr;
    playerView_->onVASTTrackingEvent = nullptr;
    playerView_->onFailed = nullptr;
    prepareForReuse();
}

// For closures that can run after the card is gone. The card has to be owned by a shared pointer
// for this to work.
std::weak_ptr<QORAdObjectCardView> QORAdObjectCardView::weakSelf() {
    return std::static_pointer_cast<QORAdObjectCardView>(sharedFromThis());
}

// ---- Binding ---------------------------------------------------------------------------------------------------

void QORAdObjectCardView::bind(const QORAdDisplayModel& model, QORAdType adType,
                               std::shared_ptr<QORAdEventBridge> eventBridge,
                               const QORVideoPlaybackConfig& playbackConfig,
                               std::optional<QORAdActionHandler> actionHandler,
                               const QORExposureConfig& exposureConfig) {
    // Off the main thread the arguments are copied into the closure, since the caller's references
    // may be dead when it runs. The card itself is held weakly, so binding one that was destroyed
    // meanwhile does nothing. In this case `bind` returns before the card shows the ad.
    if (!platform::MainLoop::isMainThread()) {
        platform::DispatchQueue::main()->async([weak = weakSelf(), model, adType, eventBridge = std::move(eventBridge),
                                                playbackConfig, actionHandler = std::move(actionHandler),
                                                exposureConfig]() mutable {
            if (const auto card = weak.lock()) {
                card->bindOnMain(model, adType, std::move(eventBridge), playbackConfig, std::move(actionHandler),
                                 exposureConfig);
            }
        });
        return;
    }
    bindOnMain(model, adType, std::move(eventBridge), playbackConfig, std::move(actionHandler), exposureConfig);
}

void QORAdObjectCardView::bindOnMain(const QORAdDisplayModel& model, QORAdType adType,
                                     std::shared_ptr<QORAdEventBridge> eventBridge,
                                     const QORVideoPlaybackConfig& playbackConfig,
                                     std::optional<QORAdActionHandler> actionHandler,
                                     const QORExposureConfig& exposureConfig) {
    // Has to come first: it clears the model, handlers and flags that are set below.
    prepareForReuse();
    // The decision that came with the ad, if there is one, is resolved against the caller's
    // configuration. From here on the result in `exposureConfig_` is what counts, also for
    // `autoStart`.
    exposureConfig_ = QORDisplayPolicyResolver::exposureConfig(
        exposureConfig, model.strategyDecision ? &*model.strategyDecision : nullptr);
    model_ = model;
    adType_ = adType;
    playbackConfig_ = playbackConfig;
    eventBridge_ = std::move(eventBridge);
    actionHandler_ = std::move(actionHandler);
    // Clearing set both lifecycle flags to false. This one is raised at once so that a carousel
    // can run, while exposure waits for `lifecycleChanged` to report an active state.
    isImageCarouselLifecycleActive_ = true;

    // The deduplicator and the throttle are new for each binding, so what the previous ad reported
    // cannot suppress this ad's events.
    auto coordinator = std::make_shared<QORAdEventCoordinator>(
        eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), QORRequestContext::make(QORErrorModule::sdk, "adObjectCardView"),
        adType);
    eventCoordinator_ = coordinator;

    // The card owns the tracker and the monitor, so their callbacks hold it weakly; a strong
    // pointer would form a cycle and keep the card alive.
    const auto weak = weakSelf();
    auto calculator = std::make_shared<QORVisibilityCalculator>(weak, exposureConfig_.minimumAlpha);
    exposureTracker_ = std::make_shared<QORExposureTracker>(
        exposureConfig_, std::make_shared<QORExposureObserver>(), [calculator] { return calculator->snapshot(); },
        [weak] {
            if (const auto card = weak.lock()) card->exposed();
        });
    lifecycleMonitor_ =
        std::make_shared<QORDisplayLifecycleMonitor>(std::make_shared<QORAppVisibilityObserver>(), [weak](bool active) {
            if (const auto card = weak.lock()) {
                card->lifecycleChanged(active);
            }
        });
    // The coordinator needs the tracker and the monitor before `onBind`, which sets both going.
    coordinator->attach(exposureTracker_, lifecycleMonitor_);
    coordinator->onBind(model);
    if (!coordinator->attachOpenMeasurement(sharedFromThis(), model)) {
        // Binding started sampling and the monitor; an empty card has nothing to measure.
        exposureTracker_->stop();
        lifecycleMonitor_->stop();
        // Without a model and a coordinator, later taps, exposures and video events end at their
        // first check. The texts and media stay empty and `onRenderSucceeded` is not called.
        model_.reset();
        eventCoordinator_.reset();
        return;
    }
    // The card may have entered its window before it was bound, when there was no coordinator to
    // tell, so the present state is passed on now.
    coordinator->onViewAttachmentChanged(window() != nullptr);
    configureContent();
    configureCompliance();
    configureMedia();
    if (eventBridge_) eventBridge_->onRenderSucceeded(model);
    // While the media is still loading this only notes the wish to start; `mediaReady` then tries
    // again.
    if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
}

// A blank title is replaced by the default one, but a blank description stays blank. `placeTitle`
// comes last because it reads both labels.
void QORAdObjectCardView::configureContent() {
    const auto& data = model_->nativeData;
    titleLabel_->setText(text::isBlank(data.title) ? std::string(defaultTitle) : data.title);
    descLabel_->setText(data.descriptionText);
    ctaButton_->setTitle(data.callToAction, ControlState::normal);
    placeTitle();
}

// The compliance view decides while binding whether it has anything to show, so its hidden state
// is read only after `bind`. A tap on it counts as a detail click and has no point.
void QORAdObjectCardView::configureCompliance() {
    complianceView_->bind(model_->rawBid, model_->nativeData.callToAction, true, false);
    setComplianceVisible(!complianceView_->isHidden());
    complianceView_->onTapAction =
        lifetime_.guard(this, [](QORAdObjectCardView& card) { card.click(QORAdClickSource::detail, std::nullopt); });
}

// With the row shown, the gaps and the row take 8 + 2 + 4 + 28 + 6 = 48 of the 86 points, leaving
// 38 for the two lines of text. Without it 20 of 64 are taken, leaving 44. The title is placed
// again because the row counts as something under it.
void QORAdObjectCardView::setComplianceVisible(bool visible) {
    complianceView_->setHidden(!visible);
    complianceHeightConstraint_->setConstant(visible ? 28 : 0);
    infoPanelHeightConstraint_->setConstant(visible ? 86 : 64);
    placeTitle();
}

// Called whenever a label or the compliance row changes. A title with a blank description and no
// compliance row is centred. An empty title does not count as alone, so a cleared card goes back
// to the top position.
void QORAdObjectCardView::placeTitle() {
    // A title with nothing under it sits in the middle of the panel, not above an empty half.
    const bool alone = !titleLabel_->text().empty() && text::isBlank(descLabel_->text()) && complianceView_->isHidden();
    // Deactivate first so the two never hold together.
    (alone ? titleAtPanelTopConstraint_ : titleCentredInPanelConstraint_)->setActive(false);
    (alone ? titleCentredInPanelConstraint_ : titleAtPanelTopConstraint_)->setActive(true);
}

namespace {

// The cover candidates in order: the ad's pictures, then (with `icons`) its icons and logo.
std::string firstCoverURL(const QORAdDisplayModel& model, bool icons) {
    const auto& data = model.nativeData;
    const Bid& bid = model.rawBid;
    // Each list contributes just its first picture. The first candidate with text left after
    // trimming wins, so a main image of blanks falls through to the first asset. With no usable
    // candidate the result is an empty string.
    std::vector<std::optional<std::string>> candidates{data.mainImageURL};
    if (!data.imageAssets.empty()) candidates.emplace_back(data.imageAssets.front().url);
    if (bid.images && !bid.images->empty()) candidates.emplace_back(bid.images->front());
    if (bid.app) candidates.push_back(bid.app->imageurl);
    if (icons) {
        candidates.emplace_back(data.iconURL);
        candidates.push_back(bid.icon);
        candidates.push_back(bid.logo);
        if (bid.app) candidates.push_back(bid.app->icon);
    }
    for (const auto& candidate : candidates) {
        if (auto url = text::trimmedNonEmpty(candidate)) return *url;
    }
    return {};
}

}  // namespace

// Icons and logos are allowed here, so an ad without any larger picture still gets a cover.
std::string QORAdObjectCardView::selectCoverImageURL(const QORAdDisplayModel& model) {
    return firstCoverURL(model, true);
}

// Keeps the order of the assets and any duplicates, and drops blank entries and the word "null" in
// any case. With fewer than two left, `configureMedia` shows a single cover instead.
std::vector<std::string> QORAdObjectCardView::carouselURLs(const QORAdDisplayModel& model) {
    std::vector<std::string> urls;
    for (const auto& asset : model.nativeData.imageAssets) {
        std::string url = text::trimmed(asset.url);
        if (!url.empty() && !text::equalsIgnoringCase(url, "null")) urls.push_back(std::move(url));
    }
    return urls;
}

// Picks one of three layouts: a video with a cover, a single picture, or a carousel. A video wins
// over pictures whenever its URL parses; text that does not parse leads to the picture layouts.
void QORAdObjectCardView::configureMedia() {
    const std::string video = model_->videoAsset ? text::trimmed(model_->videoAsset->url) : std::string();
    const std::string cover = selectCoverImageURL(*model_);
    std::vector<std::string> carousel = carouselURLs(*model_);
    const auto videoURL = video.empty() ? std::nullopt : platform::URL::parse(video);
    hasPlayableVideo_ = videoURL.has_value();
    // The previous timer and picture list have to be gone before new media is set up, or a tick
    // could replace the new picture.
    stopImageCarousel();
    // Behind a video, an app icon blown up would read as a band of another picture; the video's own frame,
    // blurred, continues it.
    backdropView_->configure(hasPlayableVideo_ ? firstCoverURL(*model_, false) : cover, video);
    // A white veil over the frame would set it off from the video as a pale band; a picture's backdrop keeps it.
    backdropView_->tintView().setBackgroundColor(hasPlayableVideo_ ? Color::black().withAlpha(0.16)
                                                                   : Color::white(1, 0.34));
    if (hasPlayableVideo_) {
        clearMultiImageViews();
        // Readiness is reset before the cover loads: a cover from the cache answers at once.
        resetMediaReadiness(true);
        loadSingleImage(cover);
        imageView_->setHidden(false);
        playerView_->setHidden(true);
        // This only loads the clip. Playback is started by `playIfExposed`, and the player becomes
        // visible with `onPlayStarted`.
        playerView_->load(*videoURL, playbackConfig_.initialMuted);
        return;
    }
    playerView_->reset();
    playerView_->setHidden(true);
    if (carousel.size() < 2) {
        clearMultiImageViews();
        // Without a cover there is nothing to wait for, so the media counts as ready at once.
        resetMediaReadiness(!cover.empty());
        loadSingleImage(cover);
        return;
    }
    startImageCarousel(std::move(carousel));
}

// The finish handler ignores whether the load succeeded, so a broken picture does not hold back
// exposure. It has to be set before `setImageURL`, because a cached picture or a refused URL
// answers inside that call.
void QORAdObjectCardView::loadSingleImage(const std::string& url) {
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    imageView_->setHidden(false);
    imageView_->onImageLoadFinished = lifetime_.guard(this, [](QORAdObjectCardView& card, bool) { card.mediaReady(); });
    imageView_->setImageURL(url);
}

// Puts the media back to loading, or straight to ready when `waiting` is false. The tracker is
// stopped and reset so that nothing measured for earlier media counts for the new one.
void QORAdObjectCardView::resetMediaReadiness(bool waiting) {
    mediaReadyForExposure_ = !waiting;
    pendingExposureStart_ = false;
    if (exposureTracker_) {
        exposureTracker_->stop();
        exposureTracker_->reset();
    }
}

void QORAdObjectCardView::clearMultiImageViews() {
    multiImageStackView_->setHidden(true);
    for (const auto& image : multiImageViews_) {
        image->onImageLoadFinished = nullptr;
        image->cancelImageLoad();
        image->setImage(nullptr);
        image->setHidden(true);
    }
}

// ---- Exposure and playback -------------------------------------------------------------------------------------

void QORAdObjectCardView::mediaReady() {
    // Only the first call after a reset has an effect. A video ad has two sources, the cover's
    // load and the player's readiness, and whichever comes first opens exposure.
    if (mediaReadyForExposure_) return;
    mediaReadyForExposure_ = true;
    if (pendingExposureStart_ || exposureConfig_.autoStart) startExposureTrackingIfNeeded();
}

void QORAdObjectCardView::startExposureTrackingIfNeeded() {
    // Both conditions have to hold: the media is ready and the lifecycle is active. Otherwise the
    // wish is kept in `pendingExposureStart_`.
    if (!mediaReadyForExposure_ || !lifecycleActiveForExposure_) {
        pendingExposureStart_ = true;
        return;
    }
    pendingExposureStart_ = false;
    // The coordinator hears of the active state before the tracker starts, since
    // `lifecycleChanged` reports inactive for as long as the media is loading.
    if (eventCoordinator_) eventCoordinator_->onLifecycleActiveChanged(true);
    if (exposureTracker_) exposureTracker_->start();
}

// Drops a pending start as well. Without that, a picture finishing later would start tracking on a
// stopped card even with `autoStart` off.
void QORAdObjectCardView::stopExposureTracking() {
    pendingExposureStart_ = false;
    if (exposureTracker_) exposureTracker_->stop();
    playerView_->pause();
}

// Runs when the tracker's conditions are met. The coordinator's answer decides whether this counts
// as an exposure; if it says no, the video does not start.
void QORAdObjectCardView::exposed() {
    if (!model_) return;
    didExpose_ = eventCoordinator_ ? eventCoordinator_->onDisplay(*model_) : false;
    if (didExpose_) playIfExposed();
}

// Reports a display without any measuring. Unlike `exposed`, it marks the card as exposed whatever
// the coordinator answers, so the video may play in either case.
void QORAdObjectCardView::triggerDisplayEvent() {
    if (!model_) return;
    didExpose_ = true;
    if (eventCoordinator_) eventCoordinator_->onDisplay(*model_);
    playIfExposed();
}

// Called after an exposure and after a return to the active state, so playback starts with
// whichever of the two comes last. A video is paused when the lifecycle ends and resumes through
// here.
void QORAdObjectCardView::playIfExposed() {
    if (hasPlayableVideo_ && didExpose_ && lifecycleActiveForExposure_ && playbackConfig_.autoplayEnabled) {
        playerView_->play();
    }
}

void QORAdObjectCardView::lifecycleChanged(bool active) {
    lifecycleActiveForExposure_ = active;
    isImageCarouselLifecycleActive_ = active;
    // An active app with media still loading is reported as inactive, so that the coordinator does
    // not begin before there is something to see.
    if (eventCoordinator_) eventCoordinator_->onLifecycleActiveChanged(active && mediaReadyForExposure_);
    if (!active) {
        playerView_->pause();
    } else {
        playIfExposed();
    }
    updateImageCarouselTimer();
}

// Dereferences `model_` without a check, so callers have to make sure there is one. An unknown
// duration is passed to the measurement as 0.
void QORAdObjectCardView::reportVideoEvent(QORVideoEvent event) {
    if (eventCoordinator_) {
        eventCoordinator_->forwardVideoEventToOpenMeasurement(
            event, model_->videoAsset ? model_->videoAsset->duration.value_or(0) : 0);
    }
    if (eventBridge_) eventBridge_->reportVideoEvent(*model_, event);
}

// ---- Taps, close, attachment -----------------------------------------------------------------------------------

void QORAdObjectCardView::click(QORAdClickSource source, std::optional<Point> point) {
    // A card that is unbound, or was bound without an action handler, ignores taps.
    if (!model_ || !actionHandler_) return;
    // The coordinator is the preferred sink; the bridge takes its place only when there is no
    // coordinator.
    std::shared_ptr<QORAdEventSink> sink = eventCoordinator_;
    if (!sink) sink = eventBridge_;
    actionHandler_->handleClick(*model_, point, source, std::move(sink));
}

void QORAdObjectCardView::onTapCard(std::optional<Point> point) { click(QORAdClickSource::mainAsset, point); }

// A control's handler gets no touch position, so the button's centre stands in for it: on a button
// of 78x30 that is (39, 15), converted to the card's coordinates.
void QORAdObjectCardView::onTapCTA() {
    click(QORAdClickSource::cta, ctaButton_->convertPointTo(ctaButton_->bounds().center(), this));
}

void QORAdObjectCardView::onTapClose() {
    if (!model_) return;
    // Its superview may hold the last reference.
    const auto keep = sharedFromThis();
    // Reported before the removal, because leaving the window stops tracking and tells the
    // coordinator that the card is detached.
    if (eventCoordinator_) eventCoordinator_->onClose(*model_);
    removeFromSuperview();
}

void QORAdObjectCardView::didMoveToWindow() {
    QORAdCardView::didMoveToWindow();
    // The coordinator learns of the change before the monitor, tracker or timer react to it.
    if (eventCoordinator_) eventCoordinator_->onViewAttachmentChanged(window() != nullptr);
    if (window() != nullptr) {
        if (lifecycleMonitor_) lifecycleMonitor_->start();
        if (exposureConfig_.autoStart) startExposureTrackingIfNeeded();
        updateImageCarouselTimer();
    } else {
        // Leaving the window pauses the clip and stops tracking but keeps the model and the media,
        // so the card can go on when it is attached again without a new `bind`.
        stopExposureTracking();
        invalidateCarouselTimer();
    }
}

// Describes the page around the card, not the ad, so `prepareForReuse` leaves the flag as it is
// and it carries over to the next binding.
void QORAdObjectCardView::setHostPageVisible(bool visible) {
    if (eventCoordinator_) eventCoordinator_->onHostVisibilityChanged(visible);
    isImageCarouselHostVisible_ = visible;
    updateImageCarouselTimer();
}

// Layout can give the card its first non-empty bounds or move it into the window's area, and the
// carousel's timer depends on both.
void QORAdObjectCardView::layoutSubviews() {
    QORAdCardView::layoutSubviews();
    updateImageCarouselTimer();
}

// ---- Carousel --------------------------------------------------------------------------------------------------

void QORAdObjectCardView::startImageCarousel(std::vector<std::string> urls) {
    if (urls.size() < 2) return;
    clearMultiImageViews();
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    imageView_->setHidden(false);
    carouselImageURLs_ = std::move(urls);
    carouselImageIndex_ = 0;
    // While this is set, the timer does not start, so a slow first picture is not replaced before
    // it was seen. It also marks the one load that makes the media ready; later pictures end in
    // the same handler and return at its first line.
    isWaitingForInitialCarouselImageLoad_ = true;
    imageView_->onImageLoadFinished = lifetime_.guard(this, [](QORAdObjectCardView& card, bool) {
        if (!card.isWaitingForInitialCarouselImageLoad_) return;
        card.isWaitingForInitialCarouselImageLoad_ = false;
        card.mediaReady();
        card.updateImageCarouselTimer();
    });
    // Has to come before the first picture is shown: one from the cache finishes inside
    // `showCarouselImage`, and a reset after that would wipe out its readiness.
    resetMediaReadiness(true);
    showCarouselImage(0, false);
    // If the first picture came from the cache, its handler may have started the timer already;
    // this call then leaves that timer alone.
    updateImageCarouselTimer();
}

// The backdrop and the listener change with the request for the picture, not with its arrival. An
// index past the end is ignored.
void QORAdObjectCardView::showCarouselImage(std::size_t index, bool animated) {
    if (index >= carouselImageURLs_.size()) return;
    const std::string url = carouselImageURLs_[index];
    backdropView_->configure(url, "");
    if (onCarouselImageChanged) onCarouselImageChanged(url);
    if (!animated) {
        imageView_->setImageURL(url);
        return;
    }
    // Held weakly so that the transition does not keep the image view alive after the card is
    // gone.
    const std::weak_ptr<QORAdImageView> image = imageView_;
    ViewAnimator::transition(*imageView_, 0.18, kCarouselTransition, [image, url] {
        if (const auto view = image.lock()) view->setImageURL(url);
    });
}

void QORAdObjectCardView::advanceCarousel() {
    // Checked again on every tick, because an ancestor can be hidden or faded without any call to
    // this card. The timer then ends, and the next `updateImageCarouselTimer` that finds the card
    // visible starts a new one.
    if (!isImageCarouselVisible() || isWaitingForInitialCarouselImageLoad_ || carouselImageURLs_.size() < 2) {
        invalidateCarouselTimer();
        return;
    }
    // Wraps around: with three pictures, index 2 is followed by (2 + 1) % 3 = 0.
    carouselImageIndex_ = (carouselImageIndex_ + 1) % carouselImageURLs_.size();
    showCarouselImage(carouselImageIndex_, true);
}

void QORAdObjectCardView::stopImageCarousel() {
    invalidateCarouselTimer();
    carouselImageURLs_.clear();
    carouselImageIndex_ = 0;
    isWaitingForInitialCarouselImageLoad_ = false;
}

// Clearing the pointer matters as much as stopping the timer, since `updateImageCarouselTimer`
// takes a set pointer for a running timer.
void QORAdObjectCardView::invalidateCarouselTimer() {
    if (imageCarouselTimer_) imageCarouselTimer_->invalidate();
    imageCarouselTimer_.reset();
}

bool QORAdObjectCardView::isImageCarouselVisible() const {
    if (!isImageCarouselHostVisible_ || !isImageCarouselLifecycleActive_) return false;
    const Window* host = window();
    if (host == nullptr || isHidden() || alpha() <= kVisibleAlpha || bounds().isEmpty()) return false;
    // Each ancestor's alpha is compared by itself, not multiplied: a view at 0.05 inside one at
    // 0.1 still counts as visible, although the product is 0.005.
    for (const View* up = superview(); up != nullptr; up = up->superview()) {
        if (up->isHidden() || up->alpha() <= kVisibleAlpha) return false;
    }
    // Any overlap with the window is enough; no minimum share of the card is asked for.
    return convertRectTo(bounds(), host).intersects(host->bounds());
}

// Brings the timer in line with the present state and can be called at any time. A running timer
// is kept, so frequent layout passes do not keep postponing the next picture.
void QORAdObjectCardView::updateImageCarouselTimer() {
    if (!isImageCarouselVisible()) {
        invalidateCarouselTimer();
        return;
    }
    if (isWaitingForInitialCarouselImageLoad_ || carouselImageURLs_.size() < 2 || imageCarouselTimer_) return;
    // The tick takes another turn through the main queue, so `advanceCarousel` can still run once
    // after the timer was stopped. That is why it checks the state for itself.
    imageCarouselTimer_ = platform::RunLoopTimer::scheduled(carouselInterval, true, [weak = weakSelf()](auto&) {
        platform::DispatchQueue::main()->async([weak] {
            if (const auto card = weak.lock()) card->advanceCarousel();
        });
    });
}

// ---- Reuse -----------------------------------------------------------------------------------------------------

void QORAdObjectCardView::prepareForReuse() {
    // Also runs from the destructor and before the first binding, hence the null checks. Tracking
    // and the monitor stop first, and the coordinator hears of the recycling while the model and
    // the bridge are still there.
    stopExposureTracking();
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
    if (eventCoordinator_) eventCoordinator_->onRecycle(std::nullopt);
    stopImageCarousel();
    // Cleared so that a late end of the old ad's load cannot mark the next ad's media as ready.
    imageView_->onImageLoadFinished = nullptr;
    imageView_->cancelImageLoad();
    imageView_->setImage(nullptr);
    clearMultiImageViews();
    playerView_->reset();
    clipFrame_.fitClip({});
    backdropView_->reset();
    complianceView_->prepareForReuse();
    complianceView_->onTapAction = nullptr;
    model_.reset();
    eventBridge_.reset();
    eventCoordinator_.reset();
    actionHandler_.reset();
    exposureTracker_.reset();
    lifecycleMonitor_.reset();
    // With nothing loading, an empty card counts as ready; `configureMedia` sets the real state
    // for the next ad.
    mediaReadyForExposure_ = true;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
    didExpose_ = false;
    didReportVideoStart_ = false;
    didReportVideoEnd_ = false;
    hasPlayableVideo_ = false;
    isImageCarouselLifecycleActive_ = false;
    titleLabel_->setText("");
    descLabel_->setText("");
    ctaButton_->setTitle("", ControlState::normal);
    playerView_->setHidden(true);
    imageView_->setHidden(false);
    multiImageStackView_->setHidden(true);
    // Comes after the labels are emptied, because it places the title again and reads both of
    // them.
    setComplianceVisible(false);
}

}  // namespace qor
