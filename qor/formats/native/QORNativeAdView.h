// Public: the view in which the SDK draws a native ad.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORErrorCode.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdClickSource.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORVisibilitySnapshot.h"
#include "qor/formats/native/QORNativeSurfaceAppearance.h"
#include "qor/platform/ui/LayoutAnchor.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/views/QORAdCardView.h"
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
class QORStyledImageContentView;
class QORVideoBackdropView;
class QORVideoPlayerView;
struct QORError;
struct QORImageAssetModel;

namespace platform {
class RunLoopTimer;
}

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

// The view in which the SDK draws a native ad: a card with the ad's picture (or rotating pictures, or a muted
// video) over a blurred backdrop of the same material, the title, the compliance rows, a "查看详情" button, a
// close button and the ad badge; or, when the placement asks for an image display style, the styled layout in
// its place. Without a maximum height the card takes its standard layout (at least 300 points), with one the
// compact layout capped at it. The exposure counts only once the binding's medium is on screen, once per display
// session; a render failure hides the view and reaches the host as didFailAction. Main thread (the exposure
// snapshot may be asked from elsewhere).
class QORNativeAdView final : public QORAdCardView {
public:
    static constexpr QORExposureConfig initialExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 0.5,
                                                             .checkInterval = 0.1,
                                                             .minimumAlpha = 0.01,
                                                             .autoStart = true};
    static constexpr double minimumMaximumHeight = 180;
    static constexpr double carouselInterval = 3.0;
    static constexpr double carouselTransitionDuration = 0.18;
    static constexpr const char* detailTitle = "查看详情";

    explicit QORNativeAdView(const platform::ui::Rect& frame = {});
    ~QORNativeAdView() override;

    void bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig);
    // The glue of the current binding, for inspection.
    const std::shared_ptr<QORAdEventBridge>& eventBridge() const { return eventBridge_; }
    const std::optional<QORAdActionHandler>& actionHandler() const { return actionHandler_; }
    void setHostPageVisible(bool visible);
    // Starts measuring now, or as soon as the binding's medium is ready.
    void startExposureTrackingIfNeeded();
    // Reports the exposure at once, without measuring (not before a styled layout is ready).
    void triggerDisplayEvent();
    void stopExposureTracking();
    void prepareForReuse();

    QORNativeSurfaceAppearance surfaceAppearance() const { return surfaceAppearance_; }
    void setSurfaceAppearance(QORNativeSurfaceAppearance appearance);
    // None: the standard layout; a value: the compact layout capped at it (finite, at least 180 points, or the
    // binding fails).
    const std::optional<double>& maximumHeight() const { return maximumHeight_; }
    void setMaximumHeight(std::optional<double> height);

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void tintColorDidChange() override;

    void onTapMainAsset(std::optional<platform::ui::Point> point);
    void onTapDetail();
    void onTapClose();

    // The styled layout's requested height, before the cap of a maximum height.
    static double requestedStyledHeight(QORSDKDisplayStyle style);
    // The image assets' URLs, trimmed, without blank and "null" entries.
    static std::vector<std::string> carouselCandidates(const std::vector<QORImageAssetModel>& assets);

    // ---- State, for hosts and tests ----
    const std::optional<QORAdDisplayModel>& model() const { return model_; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    const std::shared_ptr<QORAdEventCoordinator>& eventCoordinator() const { return eventCoordinator_; }
    const std::shared_ptr<QORExposureTracker>& exposureTracker() const { return exposureTracker_; }
    bool isMediaReadyForExposure() const { return mediaReadyForExposure_; }
    bool isExposureStartPending() const { return pendingAutoExposureStart_; }
    const std::vector<std::string>& carouselImageURLs() const { return carouselImageURLs_; }
    std::size_t carouselImageIndex() const { return carouselImageIndex_; }
    bool hasCarouselTimer() const { return imageCarouselTimer_ != nullptr; }
    bool isWaitingForInitialCarouselImage() const { return isWaitingForInitialCarouselImageLoad_; }
    bool isImageCarouselVisible() const;
    // The visibility sample the exposure tracker takes: never eligible before the medium is ready.
    QORVisibilitySnapshot makeVisibilitySnapshot();

    QORStyledImageContentView* styledContent() const { return styledContent_.get(); }
    QORVideoBackdropView& materialBackdropView() const { return *materialBackdropView_; }
    platform::ui::Label& titleLabel() const { return *titleLabel_; }
    platform::ui::Label& descriptionLabel() const { return *descriptionLabel_; }
    QORAdImageView& iconView() const { return *iconView_; }
    QORAdImageView& mainImageView() const { return *mainImageView_; }
    platform::ui::View& videoContainerView() const { return *videoContainerView_; }
    QORVideoPlayerView& videoPlayerView() const { return *videoPlayerView_; }
    QORAdTagView& cornerAdTagView() const { return *cornerAdTagView_; }
    QORAdComplianceInfoView& complianceView() const { return *complianceView_; }
    platform::ui::Button& detailButton() const { return *detailButton_; }
    QORAdCloseButton& closeButton() const { return *closeButton_; }
    platform::ui::View& separatorLine() const { return *separatorLine_; }
    const platform::ui::ConstraintRef& mediaHeightConstraint() const { return mediaHeightConstraint_; }
    const platform::ui::ConstraintRef& minimumHeightConstraint() const { return minimumHeightConstraint_; }
    const platform::ui::ConstraintRef& maximumHeightConstraint() const { return maximumHeightConstraint_; }
    const platform::ui::ConstraintRef& complianceHeightConstraint() const { return complianceHeightConstraint_; }
    const platform::ui::ConstraintRef& styledHeightConstraint() const { return styledHeightConstraint_; }

private:
    // Construction and layout (the card's own parts).
    using ConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;
    void setupViews();
    void buildMediaArea(ConstraintList& constraints);
    void buildTitle(ConstraintList& constraints);
    void applyIconAndDescription();
    void buildCompliance(ConstraintList& constraints);
    void buildActionRow(ConstraintList& constraints);
    void buildSeparator(ConstraintList& constraints);
    void buildCornerAdTag(ConstraintList& constraints);
    void buildArrangements();
    void connectControls();
    void connectVideoEvents();
    void applyCardSurface();
    void applyHeightMode();
    void applySurfaceStyle(bool compact);
    void applyActionAppearance();
    void updateComplianceLayout(bool visible);
    double inlineComplianceHeight() const;
    bool hasUsableMaximumHeight() const;
    bool isHeightUnusable() const;

    // Media of the card.
    void configureMaterialBackdrop();
    void configureMedia();
    void showVideo(const platform::URL& url);
    void showImages(const std::vector<QORImageAssetModel>& imageAssets, const std::string& mainImageURL);
    void mainImageDidFinishLoading(bool success);
    void carouselImageDidFinishLoading(bool success);
    void showCarouselImage(std::size_t index, bool animated);
    void fadeInMainImage(const std::string& url);
    void stopImageCarousel();
    void invalidateCarouselTimer();
    void updateImageCarouselTimer();
    void advanceImageCarousel();
    void updateVideoPlayback();

    // Binding, exposure and events.
    void resetMediaReadiness();
    void countFinishedMedium();
    void markMediaReadyForExposure();
    void startTrackerIfIdle();
    void handleExposure();
    void lifecycleActiveChanged(bool active);
    void performClick(QORAdClickSource source, std::optional<platform::ui::Point> point);
    void handleClose();
    void reportVideoEventOnce(bool& flag, QORVideoEvent event);
    void applyDisplayStyle();
    void styledContentDidBecomeReady(const QORStyledImageContentView* content);
    void styledContentDidFail(const QORStyledImageContentView* content);
    void failRendering(QORErrorCode code, const std::string& message);
    void reportRenderFailure(const QORError& error);
    std::weak_ptr<QORNativeAdView> weakSelf();

    QORNativeSurfaceAppearance surfaceAppearance_ = QORNativeSurfaceAppearance::standard;
    std::optional<double> maximumHeight_;
    std::optional<QORAdDisplayModel> model_;
    std::shared_ptr<QORStyledImageContentView> styledContent_;
    std::shared_ptr<QORAdEventBridge> eventBridge_;
    std::shared_ptr<QORAdEventCoordinator> eventCoordinator_;
    std::optional<QORAdActionHandler> actionHandler_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
    QORExposureConfig exposureConfig_ = initialExposureConfig;
    bool didReportNativeVideoStart_ = false;
    bool didReportNativeVideoEnd_ = false;
    bool mediaReadyForExposure_ = true;
    bool pendingAutoExposureStart_ = false;
    int requiredMediaResourceCount_ = 0;
    int finishedMediaResourceCount_ = 0;
    bool isImageCarouselHostVisible_ = true;
    bool isImageCarouselLifecycleActive_ = true;

    std::shared_ptr<QORVideoBackdropView> materialBackdropView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> descriptionLabel_;
    std::shared_ptr<QORAdImageView> iconView_;
    std::shared_ptr<QORAdImageView> mainImageView_;
    std::shared_ptr<platform::ui::View> videoContainerView_;
    std::shared_ptr<QORVideoPlayerView> videoPlayerView_;
    std::shared_ptr<QORAdTagView> cornerAdTagView_;
    std::shared_ptr<QORAdComplianceInfoView> complianceView_;
    std::shared_ptr<platform::ui::Button> detailButton_;
    std::shared_ptr<QORAdCloseButton> closeButton_;
    std::shared_ptr<platform::ui::View> separatorLine_;

    std::vector<platform::ui::ConstraintRef> defaultLayoutConstraints_;
    std::vector<platform::ui::ConstraintRef> savedDefaultConstraints_;
    platform::ui::ConstraintRef styledHeightConstraint_;
    platform::ui::ConstraintRef complianceHeightConstraint_;
    platform::ui::ConstraintRef complianceTopConstraint_;
    platform::ui::ConstraintRef separatorTopToTitleConstraint_;
    platform::ui::ConstraintRef separatorTopToComplianceConstraint_;
    platform::ui::ConstraintRef minimumHeightConstraint_;
    platform::ui::ConstraintRef maximumHeightConstraint_;
    platform::ui::ConstraintRef mediaHeightConstraint_;
    platform::ui::ConstraintRef mediaTopConstraint_;
    platform::ui::ConstraintRef titleTopConstraint_;
    platform::ui::ConstraintRef titleLeadingConstraint_;
    platform::ui::ConstraintRef titleBesideIconConstraint_;
    platform::ui::ConstraintRef descriptionTopConstraint_;
    platform::ui::ConstraintRef descriptionCollapsedConstraint_;
    platform::ui::ConstraintRef textsBelowIconConstraint_;
    platform::ui::ConstraintRef closeTopConstraint_;
    platform::ui::ConstraintRef closeBottomConstraint_;
    std::vector<platform::ui::ConstraintRef> standardActionConstraints_;
    std::vector<platform::ui::ConstraintRef> compactActionConstraints_;
    std::vector<platform::ui::ConstraintRef> complianceHorizontalConstraints_;
    std::vector<platform::ui::ConstraintRef> inlineComplianceConstraints_;
    platform::ui::ConstraintRef compactActionTop_;
    platform::ui::ConstraintRef compactBadgeCenter_;

    std::vector<std::string> carouselImageURLs_;
    std::size_t carouselImageIndex_ = 0;
    std::shared_ptr<platform::RunLoopTimer> imageCarouselTimer_;
    bool isWaitingForInitialCarouselImageLoad_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
