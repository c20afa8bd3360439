#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORAdType.h"
#include "qor/base/QORExposureConfig.h"
#include "qor/base/QORVideoPlaybackConfig.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdClickSource.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/LayoutAnchor.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/views/QORAdCardView.h"
#include "qor/views/QORVideoClipFrame.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

class QORAdCloseButton;
class QORAdComplianceInfoView;
class QORAdEventBridge;
class QORAdEventCoordinator;
class QORAdImageView;
class QORAdTagView;
class QORDisplayLifecycleMonitor;
class QORExposureTracker;
class QORVideoBackdropView;
class QORVideoPlayerView;

namespace platform {
class RunLoopTimer;
}

namespace platform::ui {
class Button;
class Label;
class StackView;
}  // namespace platform::ui

// The card of the card-style formats: the ad's picture, rotating pictures or video over a blurred backdrop of the
// same material, a translucent panel with title, description, compliance rows and call-to-action, an ad tag and a
// close button. Binding wires one display's event machinery; the exposure is measured only once the media is
// ready and the display is active, the video plays only after the exposure, pictures rotate every 3 s only while
// the card is really visible. Taps become clicks with their source and point. Main thread (bind also from
// elsewhere).
class QORAdObjectCardView final : public QORAdCardView {
public:
    static constexpr QORExposureConfig initialExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 0.5,
                                                             .checkInterval = 0.1,
                                                             .minimumAlpha = 0.01,
                                                             .autoStart = true};
    static constexpr double carouselInterval = 3.0;
    static constexpr const char* defaultTitle = "精彩推荐";

    explicit QORAdObjectCardView(const platform::ui::Rect& frame = {});
    ~QORAdObjectCardView() override;

    // From another thread the binding happens later on the main queue (not at all if the card is gone by then).
    void bind(const QORAdDisplayModel& model, QORAdType adType, std::shared_ptr<QORAdEventBridge> eventBridge,
              const QORVideoPlaybackConfig& playbackConfig, std::optional<QORAdActionHandler> actionHandler,
              const QORExposureConfig& exposureConfig);
    void prepareForReuse();
    // The glue of the current binding, for inspection.
    const std::shared_ptr<QORAdEventBridge>& eventBridge() const { return eventBridge_; }
    const std::optional<QORAdActionHandler>& actionHandler() const { return actionHandler_; }
    // Starts measuring now, or as soon as the media is ready and the display active.
    void startExposureTrackingIfNeeded();
    void stopExposureTracking();
    // Reports the exposure at once, without measuring.
    void triggerDisplayEvent();
    void setHostPageVisible(bool visible);

    void layoutSubviews() override;
    void didMoveToWindow() override;

    void onTapCard(std::optional<platform::ui::Point> point);
    void onTapCTA();
    void onTapClose();

    // Told the URL of each carousel picture as it is shown.
    std::function<void(const std::string&)> onCarouselImageChanged;

    // The cover: main image, first asset, the bid's first image, its app picture, the icons and the logo.
    static std::string selectCoverImageURL(const QORAdDisplayModel& model);
    // The assets' URLs, trimmed, without blank and "null" entries.
    static std::vector<std::string> carouselURLs(const QORAdDisplayModel& model);

    const std::optional<QORAdDisplayModel>& model() const { return model_; }
    QORAdType adType() const { return adType_; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    const std::shared_ptr<QORAdEventCoordinator>& eventCoordinator() const { return eventCoordinator_; }
    const std::shared_ptr<QORExposureTracker>& exposureTracker() const { return exposureTracker_; }
    bool isMediaReadyForExposure() const { return mediaReadyForExposure_; }
    bool isExposurePending() const { return pendingExposureStart_; }
    bool didExpose() const { return didExpose_; }
    bool hasPlayableVideo() const { return hasPlayableVideo_; }
    const std::vector<std::string>& carouselImageURLs() const { return carouselImageURLs_; }
    std::size_t carouselImageIndex() const { return carouselImageIndex_; }
    bool hasCarouselTimer() const { return imageCarouselTimer_ != nullptr; }
    bool isImageCarouselVisible() const;

    QORVideoBackdropView& backdropView() const { return *backdropView_; }
    QORAdImageView& imageView() const { return *imageView_; }
    platform::ui::StackView& multiImageStackView() const { return *multiImageStackView_; }
    QORVideoPlayerView& playerView() const { return *playerView_; }
    platform::ui::View& infoPanel() const { return *infoPanel_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& descLabel() const { return *descLabel_; }
    QORAdComplianceInfoView& complianceView() const { return *complianceView_; }
    platform::ui::Button& ctaButton() const { return *ctaButton_; }
    QORAdCloseButton& closeButton() const { return *closeButton_; }
    QORAdTagView& adTagView() const { return *adTagView_; }

private:
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void setupViews();
    void buildMediaArea(ConstraintList& constraints);
    void buildInfoPanel(ConstraintList& constraints);
    void buildCloseButton(ConstraintList& constraints);
    void buildAdTag(ConstraintList& constraints);
    void connectControls();
    void connectVideoEvents();
    void bindOnMain(const QORAdDisplayModel& model, QORAdType adType, std::shared_ptr<QORAdEventBridge> eventBridge,
                    const QORVideoPlaybackConfig& playbackConfig, std::optional<QORAdActionHandler> actionHandler,
                    const QORExposureConfig& exposureConfig);
    void configureContent();
    void configureCompliance();
    void configureMedia();
    void setComplianceVisible(bool visible);
    void placeTitle();
    void loadSingleImage(const std::string& url);
    void resetMediaReadiness(bool waiting);
    void clearMultiImageViews();
    void mediaReady();
    void exposed();
    void lifecycleChanged(bool active);
    void playIfExposed();
    void click(QORAdClickSource source, std::optional<platform::ui::Point> point);
    void reportVideoEvent(QORVideoEvent event);
    void startImageCarousel(std::vector<std::string> urls);
    void showCarouselImage(std::size_t index, bool animated);
    void advanceCarousel();
    void stopImageCarousel();
    void updateImageCarouselTimer();
    void invalidateCarouselTimer();
    std::weak_ptr<QORAdObjectCardView> weakSelf();

    std::shared_ptr<QORVideoBackdropView> backdropView_;
    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<platform::ui::StackView> multiImageStackView_;
    std::array<std::shared_ptr<QORAdImageView>, 3> multiImageViews_;
    std::shared_ptr<QORVideoPlayerView> playerView_;
    QORVideoClipFrame clipFrame_;
    std::shared_ptr<platform::ui::View> infoPanel_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descLabel_;
    std::shared_ptr<QORAdComplianceInfoView> complianceView_;
    std::shared_ptr<platform::ui::Button> ctaButton_;
    std::shared_ptr<QORAdCloseButton> closeButton_;
    std::shared_ptr<QORAdTagView> adTagView_;
    std::optional<QORAdDisplayModel> model_;
    QORAdType adType_ = QORAdType::native;
    QORVideoPlaybackConfig playbackConfig_;
    std::shared_ptr<QORAdEventBridge> eventBridge_;
    std::shared_ptr<QORAdEventCoordinator> eventCoordinator_;
    std::optional<QORAdActionHandler> actionHandler_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
    QORExposureConfig exposureConfig_ = initialExposureConfig;
    bool mediaReadyForExposure_ = true;
    bool pendingExposureStart_ = false;
    bool lifecycleActiveForExposure_ = false;
    bool didExpose_ = false;
    bool didReportVideoStart_ = false;
    bool didReportVideoEnd_ = false;
    bool hasPlayableVideo_ = false;
    platform::ui::ConstraintRef infoPanelHeightConstraint_;
    platform::ui::ConstraintRef complianceHeightConstraint_;
    platform::ui::ConstraintRef titleAtPanelTopConstraint_;
    platform::ui::ConstraintRef titleCentredInPanelConstraint_;
    std::vector<std::string> carouselImageURLs_;
    std::size_t carouselImageIndex_ = 0;
    std::shared_ptr<platform::RunLoopTimer> imageCarouselTimer_;
    bool isWaitingForInitialCarouselImageLoad_ = false;
    bool isImageCarouselHostVisible_ = true;
    bool isImageCarouselLifecycleActive_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
