// Public: the full-screen view of one splash ad.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/formats/splash/QORSplashAdDelegate.h"
#include "qor/formats/splash/QORSplashDisplayModel.h"
#include "qor/views/QORAdPresentationView.h"
#include "qor/views/QORViewLifetime.h"

namespace qor::platform::ui {
class Button;
class GradientLayer;
class ImageView;
class Label;
class LayoutConstraint;
class LayoutGuide;
class PanGestureRecognizer;
class StackView;
}  // namespace qor::platform::ui

namespace qor {

class QORAdTagView;
class QORSplashCountdownController;
class QORSplashEventBridge;
class QORSplashImageView;
class QORSplashReportCoordinator;
class QORSplashRippleView;
class QORSplashSkipButton;
class QORSplashSwipeIndicatorView;
class QORSplashTimeoutController;
class QORVideoMuteButton;
class QORVideoPlayerView;

// The full-screen view of one splash ad: picture, muted video or video over its picture, a contrast gradient,
// ripple, the host's brand row, skip with a five-second countdown, mute, ad tag and a call-to-action panel. The
// show timeout runs from the start of the display (window entry); countdown, exposure, the "CTA_SHOW" line and
// the decorations wait for the media. Clicks are a CTA tap or an upward swipe on the creative. The display ends
// once per binding with the first reason, through `onFinished`. Main thread; per-ad objects live from bind to
// prepareForReuse, and every callback they get holds the view weakly and belongs to one binding.
class QORSplashAdView final
    : public QORAdPresentationView<QORSplashAdView, QORSplashReportCoordinator, QORSplashEventBridge> {
public:
    static constexpr std::int64_t kCountdownSeconds = 5;
    static constexpr double kSwipeDistance = 80;
    static constexpr double kSwipeGateBelowControl = 8;
    static constexpr const char* kFallbackCTAText = "查看详情";

    explicit QORSplashAdView(const platform::ui::Rect& frame = {});
    ~QORSplashAdView() override;

    // Called once per binding, at the finish; kept across reuse.
    std::function<void(QORSplashFinishReason)> onFinished;

    void bind(const QORSplashDisplayModel& model, std::shared_ptr<QORSplashEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig);
    void startIfNeeded();
    // For a show that put the view where no window will take it (a refused presentation): unless the display has
    // begun by the next main-queue turn, it finishes as failed. `keepAlive` (the container nothing else may hold)
    // lives until then, so that the finish still reaches its owner.
    void failUnlessDisplayedByNextTurn(std::shared_ptr<const void> keepAlive = nullptr);
    // The host took the splash away before it finished: the display ends as dismissed (once, as every finish).
    void finishDismissedByHost();
    void prepareForReuse();

    void layoutSubviews() override;
    bool gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceive(platform::ui::GestureRecognizer& recognizer,
                                        const platform::ui::Touch& touch) override;

    void onTapCTA(const platform::ui::View& sender);
    void onTapSkip();
    void onTapMute();
    void onPanUp(platform::ui::PanGestureRecognizer& pan);

    const std::optional<QORSplashDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORSplashCountdownController>& countdownController() const { return countdownController_; }
    const std::shared_ptr<QORSplashTimeoutController>& timeoutController() const { return timeoutController_; }
    bool didBeginDisplay() const { return didBeginDisplay_; }
    bool didFinish() const { return didFinish_; }
    bool isLifecycleActive() const { return lifecycleActiveForExposure_; }
    const std::string& ctaTextSource() const { return ctaTextSource_; }

    platform::ui::View& creativeCardView() const { return *creativeCardView_; }
    QORSplashImageView& imageView() const { return *imageView_; }
    QORVideoPlayerView& videoPlayerView() const { return *videoPlayerView_; }
    QORVideoMuteButton& muteButton() const { return *muteButton_; }
    platform::ui::View& contrastOverlayView() const { return *contrastOverlayView_; }
    platform::ui::GradientLayer& gradientLayer() const { return *gradientLayer_; }
    QORSplashRippleView& rippleView() const { return *rippleView_; }
    platform::ui::ImageView& brandIconView() const { return *brandIconView_; }
    platform::ui::Label& brandNameLabel() const { return *brandNameLabel_; }
    platform::ui::StackView& brandView() const { return *brandView_; }
    platform::ui::View& bottomPanel() const { return *bottomPanel_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    QORSplashSwipeIndicatorView& swipeIndicatorView() const { return *swipeIndicatorView_; }
    platform::ui::Label& noticeLabel() const { return *noticeLabel_; }
    platform::ui::PanGestureRecognizer& upwardPan() const { return *upwardPan_; }
    QORAdTagView& cornerAdTagView() const { return *cornerAdTagView_; }
    QORSplashSkipButton& skipButton() const { return *skipButton_; }
    platform::ui::LayoutGuide& bottomSpacingGuide() const { return *bottomSpacingGuide_; }

private:
    void windowAttachmentChanged(bool attached) override;
    void lifecycleActiveChanged(bool active) override;
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void setUpViewTree();
    void buildCreativeCard(ConstraintList& constraints);
    void buildCovers(ConstraintList& constraints);
    void buildHostBrand(ConstraintList& constraints);
    void buildBottomPanel(ConstraintList& constraints);
    void buildMuteButton(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void buildSkipButton(ConstraintList& constraints);
    void connectControls();
    void configureHostBrand();
    void bindImageCreative(const QORSplashDisplayModel& model);
    void bindVideoCreative(const QORSplashDisplayModel& model);
    void startSplashCTAAndCountdown();
    void markMediaReady();
    void setDecorationsAnimating(bool on);
    void handleImageLoadFinished(bool success);
    void completeImageCreative(bool success);
    void handleVideoFailure(const QORError& error);
    bool applyCoverImageFallbackIfReady();
    void reportMediaLoadFailure(const QORError& error);
    void handleCTAInteraction(const std::string& interaction, std::optional<platform::ui::Point> point);
    void recordCTAEvent(const std::string& event, const std::string& interaction);
    void finishSplashDisplay(QORSplashFinishReason reason);
    bool hasVideoAsset() const;
    // Runs `body(view)` on a live view still in the binding the callback was made for.
    template <class Body>
    auto bindingGuard(Body body);

    std::shared_ptr<platform::ui::View> creativeCardView_;
    std::shared_ptr<QORSplashImageView> imageView_;
    std::shared_ptr<QORVideoPlayerView> videoPlayerView_;
    std::shared_ptr<QORVideoMuteButton> muteButton_;
    std::shared_ptr<platform::ui::View> contrastOverlayView_;
    std::shared_ptr<platform::ui::GradientLayer> gradientLayer_;
    std::shared_ptr<QORSplashRippleView> rippleView_;
    std::shared_ptr<platform::ui::ImageView> brandIconView_;
    std::shared_ptr<platform::ui::Label> brandNameLabel_;
    std::shared_ptr<platform::ui::StackView> brandView_;
    std::shared_ptr<platform::ui::View> bottomPanel_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<QORSplashSwipeIndicatorView> swipeIndicatorView_;
    std::shared_ptr<platform::ui::Label> noticeLabel_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> upwardPan_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;
    std::shared_ptr<QORSplashSkipButton> skipButton_;
    std::shared_ptr<platform::ui::LayoutGuide> bottomSpacingGuide_;

    std::optional<QORSplashDisplayModel> model_;
    std::shared_ptr<QORSplashCountdownController> countdownController_;
    std::shared_ptr<QORSplashTimeoutController> timeoutController_;

    bool didBeginDisplay_ = false;
    bool didFinish_ = false;
    bool didStartMediaDrivenDisplayFlow_ = false;
    bool didReportMediaLoadFailure_ = false;
    bool didRecordCTAShow_ = false;
    bool isCoverImageReadyForVideoFallback_ = false;
    bool isCoverImageLoadFinishedForVideoFallback_ = false;
    std::optional<QORError> pendingVideoFailureForCoverFallback_;
    std::string ctaTextSource_ = "fallback";
    // Advances at every reuse: callbacks of an earlier binding compare it and do nothing.
    std::uint64_t bindingGeneration_ = 0;
    QORViewLifetime lifetime_;
};

}  // namespace qor
