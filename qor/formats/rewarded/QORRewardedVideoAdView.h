// Public: the full-screen view in which one rewarded video plays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/formats/rewarded/QORRewardedVideoEventBridge.h"
#include "qor/views/QORAdPresentationView.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

namespace platform {
class DispatchTimer;
}
namespace platform::ui {
class Button;
class Label;
class LayoutConstraint;
class StackView;
}  // namespace platform::ui

class QORAdImageView;
class QORAdTagView;
class QORRewardedVideoCloseButton;
class QORDisplayLifecycleController;
class QORRewardedVideoPlaybackController;
class QORRewardedVideoReportCoordinator;
class QORRewardedVideoRewardPill;
class QORRewardedVideoTimeoutController;
class QORVideoBackdropView;
class QORVideoMuteButton;
class QORVideoPlayerView;
class QORVideoPosterView;

// The full-screen view in which one rewarded video plays: the video over its backdrop, the countdown pill with
// its ✕, the brand card while playing and the end card after completion. Binding builds one presentation's report
// coordinator and controllers; the first attachment to a window starts it (exposure, autoplay, show timeout,
// one-second pill timer). It alone decides the presentation's end: `finish` passes once, with the first reason,
// and whoever else would end it (the container, the show path, the host) is told through `onFinished`; after it
// no close, skip, completion or failure of this binding reaches the host. Main thread.
class QORRewardedVideoAdView final
    : public QORAdPresentationView<QORRewardedVideoAdView, QORRewardedVideoReportCoordinator,
                                   QORRewardedVideoEventBridge> {
public:
    explicit QORRewardedVideoAdView(const platform::ui::Rect& frame = {});
    ~QORRewardedVideoAdView() override;

    void bind(const QORRewardedVideoDisplayModel& model, std::shared_ptr<QORRewardedVideoEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig);
    // Whether the last bind left a presentation that can run and end: a report coordinator and a player given a
    // web URL. The show path presents nothing else.
    bool isPresentable() const { return presentable_; }
    void startIfNeeded();
    void prepareForReuse();
    // Ends the presentation once: exposure, lifecycle, timeout and pill timer stopped, the show ended at its report
    // coordinator, the player released, then onFinished. Later calls, whatever their reason, do nothing until the
    // next bind.
    void finish(QORRewardedVideoFinishReason reason);
    // The host took the view's show away before it ended: measurement finishes, then the show as dismissed.
    void finishDismissedByHost();

    std::function<void(QORRewardedVideoFinishReason)> onFinished;

    void onTapMainAsset(std::optional<platform::ui::Point> point);
    void onTapCTA(platform::ui::View& sender);
    void onTapDetail(platform::ui::View& sender);
    void onTapClose();
    void onTapSkip();
    void onTapMute();
    void refreshRewardPill();

    // The compliance line of an app record: developer, name, version, size, permission, description.
    static std::string makeComplianceText(const std::optional<RespApp>& app);
    // "%.1fMB", or "%.1fGB" from 1024 MB; nothing for a missing or non-positive size.
    static std::optional<std::string> formatAppSize(std::optional<std::int64_t> bytes);
    static std::string coverImageURL(const QORRewardedVideoDisplayModel& model);

    const std::optional<QORRewardedVideoDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORRewardedVideoPlaybackController>& playbackController() const {
        return playbackController_;
    }
    const std::shared_ptr<QORRewardedVideoTimeoutController>& timeoutController() const { return timeoutController_; }
    const std::shared_ptr<QORDisplayLifecycleController>& lifecycleController() const { return lifecycleController_; }
    bool didStart() const { return didStart_; }
    bool didFinish() const { return didFinish_; }
    bool isRewardReadyPresented() const { return rewardReadyPresented_; }
    bool hasSkipTimer() const { return skipTimer_ != nullptr; }

    QORVideoBackdropView& backdropView() const { return *backdropView_; }
    QORVideoPlayerView& playerView() const { return *playerView_; }
    QORVideoPosterView& posterView() const { return *posterView_; }
    QORRewardedVideoRewardPill& rewardPill() const { return *rewardPill_; }
    QORAdTagView& cornerAdTagView() const { return *cornerAdTagView_; }
    QORVideoMuteButton& muteButton() const { return *muteButton_; }
    platform::ui::View& bottomCard() const { return *bottomCard_; }
    QORAdImageView& brandIconView() const { return *brandIconView_; }
    platform::ui::Label& brandNameLabel() const { return *brandNameLabel_; }
    platform::ui::Label& productDescLabel() const { return *productDescLabel_; }
    platform::ui::Label& tagA() const { return *tagA_; }
    platform::ui::Label& tagB() const { return *tagB_; }
    platform::ui::Button& privacyEntryButton() const { return *privacyEntryButton_; }
    platform::ui::StackView& complianceRowStack() const { return *complianceRowStack_; }
    platform::ui::Label& complianceDetailLabel() const { return *complianceDetailLabel_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    platform::ui::View& postPlayCard() const { return *postPlayCard_; }
    QORAdImageView& postPlayIconView() const { return *postPlayIconView_; }
    platform::ui::Label& postPlayBrandLabel() const { return *postPlayBrandLabel_; }
    platform::ui::Label& postPlayTagA() const { return *postPlayTagA_; }
    platform::ui::Label& postPlayTagB() const { return *postPlayTagB_; }
    platform::ui::Button& postPlayPrivacyEntryButton() const { return *postPlayPrivacyEntryButton_; }
    platform::ui::StackView& postPlayComplianceRowStack() const { return *postPlayComplianceRowStack_; }
    platform::ui::Label& postPlayComplianceDetailLabel() const { return *postPlayComplianceDetailLabel_; }
    platform::ui::Label& postPlayDescLabel() const { return *postPlayDescLabel_; }
    platform::ui::Button& postPlayCTAButton() const { return *postPlayCTAButton_; }
    QORRewardedVideoCloseButton& postPlayCloseButton() const { return *postPlayCloseButton_; }
    platform::ui::LayoutConstraint& bottomCardHeightConstraint() const { return *bottomCardHeightConstraint_; }
    platform::ui::LayoutConstraint& postPlayDescTopToComplianceConstraint() const {
        return *postPlayDescTopToComplianceConstraint_;
    }
    platform::ui::LayoutConstraint& postPlayDescTopToBrandConstraint() const {
        return *postPlayDescTopToBrandConstraint_;
    }

private:
    void windowAttachmentChanged(bool attached) override;
    void lifecycleActiveChanged(bool active) override;
    void playbackActiveChanged(bool active) override;
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void setupViews();
    void buildMediaArea(ConstraintList& constraints);
    void buildTopBar(ConstraintList& constraints);
    void buildBottomCard(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void buildEndCard(ConstraintList& constraints);
    void connectControls();
    void connectPlayerEvents();
    void applyZPositions();
    void applyStackingOrder();
    void applyComplianceLayout(bool hasCompliance, bool showsSponsorTag, bool showsPrivacyEntry, bool postPlay);
    void startExposureIfReady();
    void startSkipTimer();
    void stopPresentationWork();
    void resetRewardPresentation();
    void presentPostPlay();
    // Which controls the top-left corner and the ad badge sit by: the playing video's, or the end card's.
    void placeCornerControls(bool postPlay);
    // An ad without an icon shows no empty icon slot: on the end card the brand name moves up into it, on the
    // bottom card the texts move to its leading edge.
    void applyIconSlots(bool hasIcon);
    void showRewardReady();
    void handleClick(std::optional<platform::ui::Point> point, QORAdClickSource source);
    bool hasVideoURL() const;

    std::shared_ptr<QORVideoBackdropView> backdropView_;
    std::shared_ptr<QORVideoPlayerView> playerView_;
    std::shared_ptr<QORVideoPosterView> posterView_;
    std::shared_ptr<QORRewardedVideoRewardPill> rewardPill_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;
    std::shared_ptr<QORVideoMuteButton> muteButton_;
    std::shared_ptr<platform::ui::View> bottomCard_;
    std::shared_ptr<QORAdImageView> brandIconView_;
    std::shared_ptr<platform::ui::Label> brandNameLabel_;
    std::shared_ptr<platform::ui::Label> productDescLabel_;
    std::shared_ptr<platform::ui::Label> tagA_;
    std::shared_ptr<platform::ui::Label> tagB_;
    std::shared_ptr<platform::ui::Button> privacyEntryButton_;
    std::shared_ptr<platform::ui::StackView> complianceRowStack_;
    std::shared_ptr<platform::ui::Label> complianceDetailLabel_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<platform::ui::View> postPlayCard_;
    std::shared_ptr<QORAdImageView> postPlayIconView_;
    std::shared_ptr<platform::ui::Label> postPlayBrandLabel_;
    std::shared_ptr<platform::ui::Label> postPlayTagA_;
    std::shared_ptr<platform::ui::Label> postPlayTagB_;
    std::shared_ptr<platform::ui::Button> postPlayPrivacyEntryButton_;
    std::shared_ptr<platform::ui::StackView> postPlayComplianceRowStack_;
    std::shared_ptr<platform::ui::Label> postPlayComplianceDetailLabel_;
    std::shared_ptr<platform::ui::Label> postPlayDescLabel_;
    std::shared_ptr<platform::ui::Button> postPlayCTAButton_;
    std::shared_ptr<QORRewardedVideoCloseButton> postPlayCloseButton_;
    std::shared_ptr<platform::ui::LayoutConstraint> postPlayDescTopToComplianceConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> postPlayDescTopToBrandConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> bottomCardHeightConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> rewardPillLeadingConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> rewardPillAfterCloseConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> adTagAboveBottomCardConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> adTagAbovePostPlayCardConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> postPlayBrandTopToIconConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> postPlayBrandTopToCardConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> brandNameBesideIconConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> brandNameAtCardLeadingConstraint_;
    bool rewardReadyPresented_ = false;
    std::optional<QORRewardedVideoDisplayModel> model_;
    std::shared_ptr<QORRewardedVideoTimeoutController> timeoutController_;
    std::shared_ptr<QORRewardedVideoPlaybackController> playbackController_;
    std::shared_ptr<platform::DispatchTimer> skipTimer_;
    bool didStart_ = false;
    bool didFinish_ = false;
    bool presentable_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
