#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/View.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoSkipOffsetController.h"
#include "qor/views/QORVideoClipFrame.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

namespace platform::ui {
class Button;
class Label;
class LayoutConstraint;
}  // namespace platform::ui

class QORAdComplianceInfoView;
class QORAdImageView;
class QORAdLogPanelView;
class QORAdSkipButton;
class QORAdTagView;
class QORDisplayLifecycleMonitor;
class QORExposureTracker;
class QORVideoBackdropView;
class QORVideoCloseButton;
class QORVideoEventBridge;
class QORVideoMuteButton;
class QORVideoPlayerView;
class QORVideoPosterView;
class QORVideoReportCoordinator;

// The view of one video ad (video and full-screen video): the player over a blurred backdrop with a poster until
// playback starts, a content panel with icon, texts, compliance rows and a call-to-action button, and the close,
// mute and skip controls. Binding wires one shown ad's report coordinator, exposure tracker and lifecycle monitor;
// exposure is measured only once the media is ready. Taps become clicks through the action handler. Main thread.
class QORVideoAdView final : public platform::ui::View, public platform::ui::GestureRecognizerDelegate {
public:
    using ExposureGate = std::function<bool(const std::string& bidId)>;

    static constexpr QORExposureConfig initialExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 0.5,
                                                             .checkInterval = 0.1,
                                                             .minimumAlpha = 0.01,
                                                             .autoStart = true};

    explicit QORVideoAdView(const platform::ui::Rect& frame = {});
    ~QORVideoAdView() override;

    // Elapsed and duration seconds of every progress tick.
    std::function<void(double, double)> onPlaybackProgress;
    // Every time the video plays to its end, replays included, after the completion is reported (which happens
    // once): what an owner that loops the video waits for.
    std::function<void()> onPlaybackEnded;
    // A close or skip tap on a view whose binding was abandoned: no coordinator reports it, but whoever shows
    // the view must still take it down.
    std::function<void()> onClosedWithoutReport;

    // The show body: a new view (full-bleed when asked) added to `container` and pinned to its four edges, bound
    // without an exposure gate, its host page visible and exposure started when the settings auto-start.
    static std::shared_ptr<QORVideoAdView> show(platform::ui::View& container, const QORVideoAdData& model,
                                                std::shared_ptr<QORVideoEventBridge> eventBridge,
                                                std::optional<QORAdActionHandler> actionHandler,
                                                const QORExposureConfig& exposureConfig, bool fullBleed);

    void bind(const QORVideoAdData& model, std::shared_ptr<QORVideoEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig,
              ExposureGate exposureGate = nullptr);
    void prepareForReuse();
    void startExposureTrackingIfNeeded();
    void stopExposureTracking();
    void setHostPageVisible(bool visible);
    // The host took the view's show away before it ended: the show ends (its delegate hears the close) and its
    // player is released. Nothing once the show is over.
    void finishDismissedByHost();
    void useImmersiveVideoGravity();
    void applyFullBleedAppearance();
    // Plays a finished video again from the start; its session has reported its start and end already.
    void replayAfterCompletion();

    void didMoveToWindow() override;
    bool gestureRecognizerShouldReceive(platform::ui::GestureRecognizer& recognizer,
                                        const platform::ui::Touch& touch) override;

    void onTapMainAsset(std::optional<platform::ui::Point> point);
    void onTapCTA();
    void onTapSkip();
    void onTapClose();
    void onTapMute();
    void updateSkipButton();

    const std::optional<QORVideoAdData>& model() const { return model_; }
    const std::shared_ptr<QORVideoReportCoordinator>& reportCoordinator() const { return reportCoordinator_; }
    const std::shared_ptr<QORVideoEventBridge>& eventBridge() const { return eventBridge_; }
    const std::optional<QORAdActionHandler>& actionHandler() const { return actionHandler_; }
    const std::shared_ptr<QORExposureTracker>& exposureTracker() const { return exposureTracker_; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    const QORVideoSkipOffsetController& skipOffsetController() const { return skipOffsetController_; }
    bool isMediaReadyForExposure() const { return mediaReadyForExposure_; }
    bool isExposureStartPending() const { return pendingExposureStart_; }
    bool didStartPlayback() const { return didStartPlayback_; }

    QORVideoBackdropView& backdropView() const { return *backdropView_; }
    QORVideoPlayerView& playerView() const { return *playerView_; }
    QORVideoPosterView& posterView() const { return *posterView_; }
    platform::ui::View& contentGlassView() const { return *contentGlassView_; }
    QORAdImageView& iconView() const { return *iconView_; }
    platform::ui::Label& iconPlaceholderLabel() const { return *iconPlaceholderLabel_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& descLabel() const { return *descLabel_; }
    QORAdComplianceInfoView& complianceView() const { return *complianceView_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    QORAdSkipButton& skipButton() const { return *skipButton_; }
    QORVideoMuteButton& muteButton() const { return *muteButton_; }
    QORVideoCloseButton& closeButton() const { return *closeButton_; }

private:
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void setupViews();
    void buildMediaArea(ConstraintList& constraints);
    void buildInfoPanel(ConstraintList& constraints);
    void buildTopControls(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void buildLogPanel(ConstraintList& constraints);
    void connectControls();
    void connectPlayerEvents();
    void setComplianceVisible(bool visible);
    void placePanelTexts();
    void loadMedia(const QORVideoAdData& model);
    void markMediaReady();
    void fitClipFrame();
    void handlePlaybackActiveChanged(bool active);
    void handleClick(std::optional<platform::ui::Point> point, QORAdClickSource source);
    void closeByUser();
    // The show is over: nothing of it is measured or played any more.
    void releasePlayback();
    std::weak_ptr<QORVideoAdView> weakSelf();

    std::shared_ptr<QORVideoBackdropView> backdropView_;
    std::shared_ptr<QORVideoPlayerView> playerView_;
    QORVideoClipFrame clipFrame_;
    std::shared_ptr<QORVideoPosterView> posterView_;
    std::shared_ptr<platform::ui::View> contentGlassView_;
    std::shared_ptr<QORAdImageView> iconView_;
    std::shared_ptr<platform::ui::Label> iconPlaceholderLabel_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descLabel_;
    std::shared_ptr<QORAdComplianceInfoView> complianceView_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<QORAdSkipButton> skipButton_;
    std::shared_ptr<QORVideoMuteButton> muteButton_;
    std::shared_ptr<QORVideoCloseButton> closeButton_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;
    std::shared_ptr<QORAdLogPanelView> logPanelView_;
    std::optional<QORVideoAdData> model_;
    std::shared_ptr<QORVideoEventBridge> eventBridge_;
    std::shared_ptr<QORVideoReportCoordinator> reportCoordinator_;
    std::optional<QORAdActionHandler> actionHandler_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
    QORExposureConfig exposureConfig_ = initialExposureConfig;
    bool didStartPlayback_ = false;
    QORVideoSkipOffsetController skipOffsetController_;
    bool mediaReadyForExposure_ = true;
    bool pendingExposureStart_ = false;
    bool lifecycleActiveForExposure_ = false;
    std::shared_ptr<platform::ui::LayoutConstraint> contentGlassHeightConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> complianceHeightConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> titleBesideIconConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> titleAtPanelLeadingConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> titleAtPanelTopConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> titleCentredInPanelConstraint_;
    QORViewLifetime lifetime_;
};

}  // namespace qor
