/*
 * Runs one rewarded video show from binding to a single finish. bind clears the last show, creates
 * the report coordinator and the playback and timeout controllers, fills both cards and loads the
 * player; attachment to a window then starts exposure, the show timeout and a one-second pill
 * timer. Player callbacks feed the coordinator, which holds the reward decision, and completion
 * swaps the playing layout for the end card. User exits, playback failure, timeout and host
 * dismissal meet in finish, where didFinish_ lets one reason through per binding. prepareForReuse
 * undoes the binding and runs both before a new one and on destruction.
 */
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionThrottle.h"
#include "qor/display/QOREventDeduplicator.h"
#include "qor/display/QORExposureTracker.h"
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
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/util/QORMainThread.h"
#include "qor/video/QORVideoMuteButton.h"
#include "qor/video/QORVideoPlayerView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdTagView.h"
#include "qor/views/QORAdUIStyle.h"
#include "qor/views/QORVideoBackdropView.h"
#include "qor/views/QORVideoPosterView.h"
#include "qor/views/QORAdPresentationViewBody.h"
#include "qor/views/QORViewAssembly.h"

namespace qor {

using namespace platform::ui;

namespace {

constexpr const char* kRewardReadyText = "可领取奖励";
constexpr const char* kRewardIcon = "🎁";

// Returns the trimmed text, or nullopt for missing or blank input, so callers can use it both as a
// presence test and as the value to show.
std::optional<std::string> rewardedNonBlank(const std::optional<std::string>& text) {
    return platform::text::trimmedNonEmpty(text);
}

}  // namespace

// Instantiates the shared base for this view's types in this one source file, which is why the
// header with the template bodies is included above.
template class QORAdPresentationView<QORRewardedVideoAdView, QORRewardedVideoReportCoordinator,
                                     QORRewardedVideoEventBridge>;

// The subviews are created in the initializer list because setupViews wires, constrains and stacks
// them straight away.
QORRewardedVideoAdView::QORRewardedVideoAdView(const Rect& frame)
    : QORAdPresentationView(frame),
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

// Destruction goes through the same teardown as reuse, so timers, measuring, reports and the
// player stop even if the host never finished the show.
QORRewardedVideoAdView::~QORRewardedVideoAdView() { prepareForReuse(); }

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
    // The build steps above only collect into the list; activating it once, in that order, keeps
    // the outcome of conflicting constraints stable.
    LayoutConstraint::activate(constraints);
    connectControls();
    connectPlayerEvents();
    applyStackingOrder();
    // Comes last because it switches corner constraints and hides cards, which the build steps
    // must have created first.
    resetRewardPresentation();
}

// Callbacks go through lifetime_.guard because this runs inside the constructor, when no shared
// pointer to the view exists yet.
void QORRewardedVideoAdView::connectControls() {
    addTapRecognizer(lifetime_.guard(this, [](QORRewardedVideoAdView& view, GestureRecognizer& recognizer) {
        view.onTapMainAsset(recognizer.location(&view));
    }));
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
    // The pill's close button takes the skip path, which checks the elapsed time; the end card's
    // close button below takes the plain close path, which doesn't.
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
    // Runs on each start of playback. mediaReadyForExposure_ latches on the first one, so exposure
    // waits for real playback and a later start does not trigger it again.
    playerView_->onPlayStarted = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        view.posterView_->setHidden(true);
        if (!view.mediaReadyForExposure_) {
            view.mediaReadyForExposure_ = true;
            if (view.pendingExposureStart_ || view.exposureConfig_.autoStart) view.startExposureIfReady();
        }
        // The playback controller is told first because the refresh right after it reads the
        // elapsed seconds from it.
        if (view.playbackController_) view.playbackController_->onPlayStarted();
        view.refreshRewardPill();
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoStart();
    });
    playerView_->onPlayPaused = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoPaused();
    });
    // Shows the end card with its reward text first, then reports completion, and hides the pill
    // afterwards if that report led to a refusal. The local coordinator copy stays valid even if
    // the callback makes the host rebind the view.
    playerView_->onPlayCompleted = lifetime_.guard(this, [](QORRewardedVideoAdView& view) {
        if (view.didFinish_) return;
        view.presentPostPlay();
        const auto coordinator = view.reportCoordinator_;
        if (!coordinator) return;
        coordinator->onVideoCompleted();
        // The end card promises no reward the placement's frequency refused.
        if (coordinator->rewardRefused()) view.rewardPill_->setHidden(true);
    });
    playerView_->onVASTTrackingEvent = lifetime_.guard(this, [](QORRewardedVideoAdView& view, QORVideoEvent event) {
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoTrackingEvent(event);
    });
    playerView_->onFailed = lifetime_.guard(this, [](QORRewardedVideoAdView& view, const QORError& error) {
        // An ended presentation has told its host its one end.
        if (view.didFinish_) return;
        // Reporting the failure can make the host release the view, so this reference keeps it
        // alive until finish has run. If the host already ended the show in that callback, finish
        // returns at once.
        const auto keep = view.sharedFromThis();
        if (const auto coordinator = view.reportCoordinator_) coordinator->onVideoFailed(error);
        view.finish(QORRewardedVideoFinishReason::failed);
    });
}

// Layers from back to front: backdrop, player, poster, the playing controls sharing 3, the end
// card at 4, then its close button and the ad tag at 5. The ad tag therefore stays visible over
// the end card.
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

// Repeats the z positions as subview order so that the two agree. Each call moves its view to the
// very front, so the list runs from back to front and the ad tag ends on top.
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

// Converts bytes to a label with one decimal, switching units at 1024 MB: 52428800 bytes give
// "50.0MB", and 1610612736 bytes are 1536 MB and give "1.5GB". A missing, zero or negative size
// gives nullopt, so the compliance text leaves the size out.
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

// Joins the parts that have content with two spaces: developer "A" and name "B" give "推广主体：A
// 应用：B". For permissions it says only that they were provided, without their text. An empty result
// means there is nothing to show, which bind uses to choose the layout.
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

// Takes the first candidate that is not blank after trimming, from the rewarded poster down to the
// icon, or an empty string if all four are blank. displayModel is dereferenced here, so it must
// not be null.
std::string QORRewardedVideoAdView::coverImageURL(const QORRewardedVideoDisplayModel& model) {
    for (const std::string* candidate : {&model.rewardedData.posterURL, &model.videoData.posterURL,
                                         &model.displayModel->nativeData.mainImageURL, &model.rewardedData.iconURL}) {
        std::string text = platform::text::trimmed(*candidate);
        if (!text.empty()) return text;
    }
    return "";
}

// Lays out one of the two cards, chosen by postPlay. It reads the detail label's text to decide
// visibility, so the caller sets that text first. For the playing card the sponsor and privacy
// flags have no effect: tags, entry and row stay hidden.
void QORRewardedVideoAdView::applyComplianceLayout(bool hasCompliance, bool showsSponsorTag, bool showsPrivacyEntry,
                                                   bool postPlay) {
    if (!postPlay) {
        tagA_->setHidden(true);
        tagB_->setHidden(true);
        privacyEntryButton_->setHidden(true);
        complianceDetailLabel_->setHidden(!(hasCompliance && !complianceDetailLabel_->text().empty()));
        complianceRowStack_->setHidden(true);
        // The playing card grows from 64 to 96 when there is compliance information, to make room
        // for the detail text.
        bottomCardHeightConstraint_->setConstant(hasCompliance ? 96 : 64);
        complianceRowStack_->setAxis(LayoutAxis::horizontal);
        return;
    }
    postPlayTagA_->setHidden(true);
    postPlayTagB_->setHidden(!(hasCompliance && showsSponsorTag));
    postPlayPrivacyEntryButton_->setHidden(!(hasCompliance && showsPrivacyEntry));
    postPlayComplianceDetailLabel_->setHidden(!(hasCompliance && !postPlayComplianceDetailLabel_->text().empty()));
    // The end card shows its compliance row, and the description hangs below that row; without
    // compliance it moves up to the brand name.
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

// Puts a new show into the view. A refused bind returns early with model_ and reportCoordinator_
// empty and presentable_ still false, so callers can tell that nothing is there to present.
void QORRewardedVideoAdView::bind(const QORRewardedVideoDisplayModel& model,
                                  std::shared_ptr<QORRewardedVideoEventBridge> eventBridge,
                                  std::optional<QORAdActionHandler> actionHandler,
                                  const QORExposureConfig& exposureConfig) {
    // Clears the last show first, including didStart_ and didFinish_; without this the new show
    // could neither start nor finish.
    prepareForReuse();
    // The bridge is moved into the base here, which is why the coordinator below is built from the
    // members and not from the arguments.
    adoptBinding(model.displayModel, std::move(eventBridge), std::move(actionHandler), exposureConfig);
    model_ = model;
    playbackController_ = std::make_shared<QORRewardedVideoPlaybackController>(model.rewardedData.skipAfterSeconds);
    mediaReadyForExposure_ = false;
    const std::string videoText = platform::text::trimmed(model.videoData.videoAsset.url);

    auto coordinator = std::make_shared<QORRewardedVideoReportCoordinator>(
        eventBridge_, exposureConfig_, std::make_shared<QOREventDeduplicator>(),
        std::make_shared<QORActionThrottle>(0.5), std::make_shared<QORRewardedVideoRewardController>(),
        QORRequestContext::make(QORErrorModule::sdk, "rewardedVideoView"));
    reportCoordinator_ = coordinator;
    coordinator->onBind(model);
    // A video that cannot play is refused before anything announces the show.
    const auto url = playableVideoURL(videoText);
    // Two refusals are told apart: blank text is reported as a malformed response, while text that
    // gives no playable URL is reported as a missing field. Example: "  " trims to empty and takes
    // the first branch. The coordinator is recycled after the report, and bind itself does not
    // call finish.
    if (!url) {
        coordinator->onVideoFailed(
            videoText.empty() ? viewRequestError(QORErrorCode::invalidResponseFormat, "rewardedMissingRequiredVideo",
                                                 "响应结构异常", "rewarded video requires a non-empty video asset")
                              : viewRequestError(QORErrorCode::missingRequiredField, "rewardedBind", "缺少必要字段",
                                                 "missing rewarded video url"));
        coordinator->onRecycle();
        model_.reset();
        reportCoordinator_.reset();
        return;
    }
    // onShown comes only after measurement is attached; if attaching fails, the binding is dropped
    // and the show is not announced.
    if (!coordinator->attachOpenMeasurement(sharedFromThis())) {
        model_.reset();
        reportCoordinator_.reset();
        return;
    }
    coordinator->onShown();

    // The tracker's callback gets a weak pointer, so it cannot keep the view alive, and it checks
    // model_ again because the binding may be gone when it fires.
    const auto weak = weakSelf();
    makeExposureTracker(weak, [weak] {
        const auto view = weak.lock();
        if (!view || !view->model_) return;
        if (const auto c = view->reportCoordinator_) c->onDisplay(view->model_->displayModel);
    });
    startLifecycleController();
    timeoutController_ = std::make_shared<QORRewardedVideoTimeoutController>();

    const QORRewardedVideoAdData& data = model.rewardedData;
    const std::optional<RespApp>& app = data.rawBid->app;
    const bool hasDeveloper = app && rewardedNonBlank(app->developer);
    const bool hasPrivacy = app && rewardedNonBlank(app->privacyPolicy);
    const std::string compliance = makeComplianceText(app);
    // A privacy policy alone is enough. With only that, the compliance text is empty and the
    // detail labels stay hidden, but the playing card still takes height 96 and the end card shows
    // its privacy entry.
    const bool hasCompliance = hasDeveloper || hasPrivacy || !compliance.empty();
    const std::string callToAction = data.callToAction.empty() ? "查看详情" : data.callToAction;
    if (!data.iconURL.empty()) brandIconView_->setImageURL(data.iconURL);
    brandNameLabel_->setText(data.title);
    productDescLabel_->setText(data.descriptionText);
    tagA_->setText("");
    tagB_->setText(" 推广主体 ");
    privacyEntryButton_->setHidden(!hasPrivacy);
    complianceDetailLabel_->setText(compliance);
    // Called after the detail label got its text, since the layout hides the label when that text
    // is empty. The end card's call below depends on the same order.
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

    // The backdrop may fall back to other images for its cover, while the poster view below is set
    // from the rewarded poster alone.
    backdropView_->configure(coverImageURL(model), model.videoData.videoAsset.url);
    backdropView_->setHidden(false);
    if (!data.posterURL.empty()) posterView_->setImageURL(data.posterURL);
    applyStackingOrder();
    resetRewardPresentation();

    playerView_->setHidden(false);
    // Loading waits until the coordinator, the playback controller and the cards are in place,
    // because the player's callbacks use them.
    playerView_->load(*url, model.videoData.playbackConfig.initialMuted);
    presentable_ = true;
    refreshRewardPill();
}

// Starts the show once per binding; didStart_ is cleared by prepareForReuse. A view that leaves
// its window and comes back therefore keeps its running timeout and timer.
void QORRewardedVideoAdView::startIfNeeded() {
    if (didStart_) return;
    didStart_ = true;
    startExposureIfReady();
    if (hasVideoURL() && reportCoordinator_) reportCoordinator_->requestVideoAutoPlayIfPossible();
    if (model_ && timeoutController_) {
        const auto weak = weakSelf();
        timeoutController_->start(model_->rewardedData.showTimeout, [weak] {
            // finish is queued on the main queue, so the cancel it makes does not run inside the
            // timeout controller's own callback. The weak pointer drops the call if the view is
            // gone by then.
            platform::DispatchQueue::main()->async([weak] {
                if (const auto view = weak.lock()) view->finish(QORRewardedVideoFinishReason::autoClosed);
            });
        });
    }
    startSkipTimer();
}

// When the start is held back, for example because no media has played yet, the coordinator is
// told that the lifecycle is inactive.
void QORRewardedVideoAdView::startExposureIfReady() {
    const bool started = startExposureOnceMediaReady(exposureConfig_.autoStart);
    if (!started && reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(false);
}

// Ticks at once and then every second. The ticks only trigger a redraw: the countdown is computed
// from the playback controller's elapsed time, so a late tick cannot make it drift.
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

// Redraws the pill from the current state, from the timer, on playback start and at the end of
// bind. The cases are tested in order: skipping disabled, reward already shown, then the
// countdown.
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
    // With skipAfter 15, 12 elapsed seconds leave 3 and keep the button disabled at alpha 0.72; 15
    // leave 0 and enable it; 17 would give -2, which is raised to 0. Without a playback controller
    // the countdown reads 0 but the button stays disabled.
    const bool canSkip = playbackController_ && elapsed >= skipAfter;
    std::int64_t remaining = playbackController_ ? skipAfter - elapsed : 0;
    if (remaining < 0) remaining = 0;
    // The countdown shows the reward the completion decided; it never grants.
    if (remaining <= 5 && model_ && model_->rewardedData.rewardOnVideoComplete) {
        // The coordinator is asked only in the last five seconds of the countdown and after it.
        // Once it answers yes, the flag latches and later refreshes go straight to the reward
        // text.
        rewardReadyPresented_ = reportCoordinator_ && reportCoordinator_->rewardGranted();
        if (rewardReadyPresented_) {
            showRewardReady();
            return;
        }
    }
    rewardPill_->setRewardReady(false);
    rewardPill_->iconLabel().setText(kRewardIcon);
    rewardPill_->updateCountdown(remaining);
    rewardPill_->closeButton().setEnabled(canSkip);
    rewardPill_->closeButton().setAlpha(canSkip ? 1.0 : 0.72);
}

// Returns to the playing layout: controls visible, end card and its close button hidden. The
// constructor uses it for the first state and bind for each accepted show.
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

// Swaps two constraint pairs: while playing, the pill sits at its leading position and the ad tag
// above the bottom card; at the end, the pill follows the close button and the tag sits above the
// end card. The old pair is released first so the two don't compete.
void QORRewardedVideoAdView::placeCornerControls(bool postPlay) {
    const std::vector<ConstraintRef> playing{rewardPillLeadingConstraint_, adTagAboveBottomCardConstraint_};
    const std::vector<ConstraintRef> ended{rewardPillAfterCloseConstraint_, adTagAbovePostPlayCardConstraint_};
    LayoutConstraint::deactivate(postPlay ? playing : ended);
    LayoutConstraint::activate(postPlay ? ended : playing);
}

// Without an icon, both icon views are hidden and the brand names take the freed place: at the
// card's leading edge while playing, at the card's top on the end card.
void QORRewardedVideoAdView::applyIconSlots(bool hasIcon) {
    brandIconView_->setHidden(!hasIcon);
    (hasIcon ? brandNameAtCardLeadingConstraint_ : brandNameBesideIconConstraint_)->setActive(false);
    (hasIcon ? brandNameBesideIconConstraint_ : brandNameAtCardLeadingConstraint_)->setActive(true);
    postPlayIconView_->setHidden(!hasIcon);
    postPlayBrandTopToCardConstraint_->setActive(!hasIcon);
    postPlayBrandTopToIconConstraint_->setActive(hasIcon);
}

void QORRewardedVideoAdView::presentPostPlay() {
    // Set here without asking the coordinator, so timer refreshes after the end don't fall back to
    // the countdown. If the reward is refused, the completion handler hides the pill afterwards,
    // and refreshes leave it hidden because they don't touch its visibility.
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

// Becoming inactive pauses the player at once, but becoming active does not resume it here;
// playing again goes through playbackActiveChanged.
void QORRewardedVideoAdView::lifecycleActiveChanged(bool active) {
    QORAdPresentationView::lifecycleActiveChanged(active);
    if (!active) playerView_->pause();
}

void QORRewardedVideoAdView::playbackActiveChanged(bool active) {
    if (!hasVideoURL()) return;
    if (active) {
        playerView_->play();
    } else {
        playerView_->pause();
    }
}

// Attachment to a window triggers the start; detaching stops nothing here.
void QORRewardedVideoAdView::windowAttachmentChanged(bool attached) {
    if (attached) startIfNeeded();
}

// Taps on the asset, the call to action and the privacy entry meet here with their own source.
// Without a bound model the tap is dropped.
void QORRewardedVideoAdView::handleClick(std::optional<Point> point, QORAdClickSource source) {
    if (model_) routeClick(model_->displayModel, point, source);
}

void QORRewardedVideoAdView::onTapMainAsset(std::optional<Point> point) {
    handleClick(point, QORAdClickSource::mainAsset);
}

void QORRewardedVideoAdView::onTapCTA(View& sender) {
    // The button's center is converted into this view's coordinates so that points from all
    // sources share one space: a 100x40 button whose origin lies at (20, 300) in this view reports
    // (70, 320).
    handleClick(sender.convertPointTo(sender.bounds().center(), this), QORAdClickSource::cta);
}

void QORRewardedVideoAdView::onTapDetail(View& sender) {
    handleClick(sender.convertPointTo(sender.bounds().center(), this), QORAdClickSource::detail);
}

// The show ends only if the coordinator accepts the close. The extra reference keeps the view
// alive, because the close report may make the host let go of it before finish runs.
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
    // Checks the time again instead of relying on the button's enabled state, which is refreshed
    // just once a second. With skipAfter 15, a call at 14 seconds does nothing and one at 15 goes
    // on.
    if (!playbackController_ || playbackController_->elapsedSeconds() < playbackController_->skipAfterSeconds()) return;
    const auto coordinator = reportCoordinator_;
    if (coordinator && coordinator->onUserClose(true)) finish(QORRewardedVideoFinishReason::skipped);
}

// The mute button holds the state and the player follows it, so the icon and the sound change
// together.
void QORRewardedVideoAdView::onTapMute() {
    const bool muted = !muteButton_->isMuted();
    muteButton_->setMuted(muted);
    playerView_->setMuted(muted);
}

// Shared by finish and prepareForReuse, so it may run twice for one show; the null checks and the
// reset timer allow that. The timeout controller is only cancelled here and released on reuse.
void QORRewardedVideoAdView::stopPresentationWork() {
    stopMeasuring();
    if (timeoutController_) timeoutController_->cancel();
    if (skipTimer_) skipTimer_->cancel();
    skipTimer_.reset();
}

void QORRewardedVideoAdView::finish(QORRewardedVideoFinishReason reason) {
    if (didFinish_) return;
    // Set before anything else, so a callback from ending the show or resetting the player finds
    // the show finished and cannot report a second reason.
    didFinish_ = true;
    stopPresentationWork();
    // The show is over, whatever ended it: nothing of it is reported, and its player goes.
    if (reportCoordinator_) reportCoordinator_->endShow();
    playerView_->reset();
    if (onFinished) {
        // The callback runs from a local copy, because the host may replace onFinished or release
        // the view while it is being called.
        const auto callback = onFinished;
        callback(reason);
    }
}

// The dismissal is reported before finish, since finish ends the coordinator's show and nothing is
// reported after that.
void QORRewardedVideoAdView::finishDismissedByHost() {
    if (didFinish_) return;
    if (reportCoordinator_) reportCoordinator_->onDismissed();
    finish(QORRewardedVideoFinishReason::dismissed);
}

// Takes the view back to its unbound state and can run with nothing bound. The coordinator is
// recycled before dropBinding, while the binding is still in place. Card and pill visibility is
// not restored here; bind does that through resetRewardPresentation.
void QORRewardedVideoAdView::prepareForReuse() {
    stopPresentationWork();
    if (reportCoordinator_) reportCoordinator_->onRecycle();
    playerView_->reset();
    model_.reset();
    dropBinding();
    timeoutController_.reset();
    playbackController_.reset();
    didStart_ = false;
    didFinish_ = false;
    rewardReadyPresented_ = false;
    presentable_ = false;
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
    // 64 is the card height without compliance information, matching the hidden detail label.
    bottomCardHeightConstraint_->setConstant(64);
    complianceRowStack_->setAxis(LayoutAxis::horizontal);
    postPlayDescTopToComplianceConstraint_->setActive(false);
    postPlayDescTopToBrandConstraint_->setActive(true);
    postPlayComplianceRowStack_->setAxis(LayoutAxis::horizontal);
    backdropView_->reset();
    const std::initializer_list<QORAdImageView*> images{posterView_.get(), brandIconView_.get(),
                                                        postPlayIconView_.get()};
    // Loads are cancelled before the images are cleared, so an image still on its way for the old
    // ad does not appear in the emptied view.
    for (QORAdImageView* image : images) image->cancelImageLoad();
    posterView_->onImageLoadFinished = nullptr;
    for (QORAdImageView* image : images) image->setImage(nullptr);
    posterView_->setHidden(false);
    // Goes back to the layout with icons; the next accepted bind chooses again from its own icon
    // URL.
    applyIconSlots(true);
}

}  // namespace qor
