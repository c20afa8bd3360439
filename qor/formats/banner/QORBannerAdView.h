// Public: the view a host places in its layout to show one banner.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdClickSource.h"
#include "qor/formats/banner/QORBannerCloseButton.h"
#include "qor/formats/banner/QORBannerDisplayModel.h"
#include "qor/formats/banner/QORBannerSurfaceAppearance.h"
#include "qor/platform/ui/View.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

class QORBannerContentView;
class QORBannerEventBridge;
class QORDisplayLifecycleController;
class QORBannerRefreshController;
class QORBannerReportCoordinator;
class QORExposureTracker;
class QORVideoBackdropView;

namespace platform::ui {
class LayoutConstraint;
}

// The view a host places in its layout to show one banner: a blurred backdrop, the content view and a close
// button. At bind it builds the banner's report coordinator, exposure tracker, lifecycle and refresh controllers;
// exposure waits until the media are on screen and the banner is active (in a window, page visible, app in the
// foreground); refreshes rebind it in place at the height it first took. Ended by destroy() (a close only
// detaches it). The public operations move themselves to the main thread; every callable it hands out holds it
// weakly. Lives in a std::shared_ptr.
class QORBannerAdView final : public platform::ui::View {
public:
    using RefreshResult = std::expected<QORBannerDisplayModel, QORError>;
    using RefreshCompletion = std::function<void(RefreshResult)>;
    // Called on the main thread; its completion may run on any thread.
    using RefreshLoadAction = std::function<void(RefreshCompletion)>;

    static constexpr QORExposureConfig defaultExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 0.5,
                                                             .checkInterval = 0.1,
                                                             .minimumAlpha = 0.01,
                                                             .autoStart = true};
    static constexpr double minimumPresentationHeight = 50;
    static constexpr double minimumBannerHeight = 50;
    static constexpr double maximumBannerHeight = 120;

    explicit QORBannerAdView(const platform::ui::Rect& frame = {});
    ~QORBannerAdView() override;

    const std::optional<double>& presentationHeight() const { return presentationHeight_; }
    // Nothing or a finite height of at least 50; anything else is refused and the previous value stays.
    void setPresentationHeight(std::optional<double> height);
    QORBannerSurfaceAppearance surfaceAppearance() const { return surfaceAppearance_; }
    void setSurfaceAppearance(QORBannerSurfaceAppearance appearance);

    void bind(const QORBannerDisplayModel& model, std::shared_ptr<QORBannerEventBridge> eventBridge,
              QORAdActionHandler actionHandler, const QORExposureConfig& exposureConfig,
              RefreshLoadAction refreshLoadAction = {});
    void attach(const std::shared_ptr<platform::ui::View>& container);
    void detach();
    void destroy();
    void prepareForReuse();
    void setHostPageVisible(bool visible);

    void didMoveToWindow() override;
    void onTapClose();

protected:
    // The close button's symbol follows the banner's height.
    void boundsSizeDidChange(platform::ui::Size oldSize) override;

public:
    double resolvedBannerHeight() const;
    void applyAdaptiveHeight();

    const std::optional<QORBannerDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORBannerEventBridge>& eventBridge() const { return eventBridge_; }
    const std::shared_ptr<QORBannerReportCoordinator>& reportCoordinator() const { return reportCoordinator_; }
    const std::shared_ptr<QORExposureTracker>& exposureTracker() const { return exposureTracker_; }
    const std::shared_ptr<QORDisplayLifecycleController>& lifecycleController() const { return lifecycleController_; }
    const std::shared_ptr<QORBannerRefreshController>& refreshController() const { return refreshController_; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    bool isDestroyed() const { return isDestroyed_; }
    const std::optional<double>& fixedBannerHeight() const { return fixedBannerHeight_; }
    bool mediaReadyForExposure() const { return mediaReadyForExposure_; }
    bool pendingExposureStart() const { return pendingExposureStart_; }
    bool lifecycleActiveForExposure() const { return lifecycleActiveForExposure_; }
    const std::shared_ptr<platform::ui::LayoutConstraint>& adaptiveHeightConstraint() const {
        return adaptiveHeightConstraint_;
    }
    const std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>& hostConstraints() const {
        return hostConstraints_;
    }
    QORVideoBackdropView& materialBackdropView() const { return *materialBackdropView_; }
    QORBannerContentView& contentView() const { return *contentView_; }
    QORBannerCloseButton& closeButton() const { return *closeButton_; }

    // The media of the model must be shown before exposure: an image, a playable video or a safe web creative.
    static bool requiresMediaReadiness(const QORBannerDisplayModel& model);

private:
    void setupSubviews();
    void teardown(bool destroying);
    void updateSurfaceAppearance();
    void updateMaterialBackdrop(const QORBannerDisplayModel& model);
    void configureMaterialBackdrop(const std::string& imageURL, const std::string& videoURL);
    void handleCarouselImageChanged(const std::string& url);
    void installMediaHandlers();
    void removeMediaHandlers();
    void activateIfReady();
    void resetExposureGate(const QORBannerDisplayModel& model);
    void startExposureIfReady();
    void handleMediaReadyForExposure();
    void handleMediaLoadFailed();
    void handleLifecycleActiveChanged(bool active);
    void handleRefreshTick();
    void handleRefreshResult(RefreshResult result);
    void handleTap(QORAdClickSource source);
    void handleMraidClose();
    void removeHostConstraints();
    std::weak_ptr<QORBannerAdView> weakSelf();

    std::optional<double> presentationHeight_;
    QORBannerSurfaceAppearance surfaceAppearance_ = QORBannerSurfaceAppearance::standard;
    std::shared_ptr<QORVideoBackdropView> materialBackdropView_;
    std::shared_ptr<QORBannerContentView> contentView_;
    std::shared_ptr<QORBannerCloseButton> closeButton_;
    std::optional<QORBannerDisplayModel> model_;
    std::shared_ptr<QORBannerEventBridge> eventBridge_;
    std::shared_ptr<QORBannerReportCoordinator> reportCoordinator_;
    std::optional<QORAdActionHandler> actionHandler_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleController> lifecycleController_;
    std::shared_ptr<QORBannerRefreshController> refreshController_;
    RefreshLoadAction refreshLoadAction_;
    QORExposureConfig exposureConfig_ = defaultExposureConfig;
    bool isDestroyed_ = false;
    bool isDestroying_ = false;
    std::vector<std::shared_ptr<platform::ui::LayoutConstraint>> hostConstraints_;
    std::shared_ptr<platform::ui::LayoutConstraint> adaptiveHeightConstraint_;
    std::optional<double> fixedBannerHeight_;
    bool mediaReadyForExposure_ = true;
    bool pendingExposureStart_ = false;
    bool lifecycleActiveForExposure_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
