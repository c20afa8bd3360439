// Public: an ad that is one picture.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/View.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

class QORAdCloseButton;
class QORAdEventBridge;
class QORAdEventCoordinator;
class QORAdImageView;
class QORAdTagView;
class QORDisplayLifecycleMonitor;
class QORExposureTracker;
class QORVideoBackdropView;

// An ad that is one picture: the main image over a blurred backdrop of itself, an ad badge and a close button.
// Binding wires one display's event machinery and loads the picture; the exposure is measured only once the
// picture is on screen, a tap becomes a click with its point, the close button closes the ad once and removes the
// view. Every outcome is told through the bound event bridge. Main thread.
class QORImageOnlyAdView final : public platform::ui::View, public platform::ui::GestureRecognizerDelegate {
public:
    // Thresholds until a binding brings its own.
    static constexpr QORExposureConfig initialExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 0.5,
                                                             .checkInterval = 0.1,
                                                             .minimumAlpha = 0.01,
                                                             .autoStart = true};

    explicit QORImageOnlyAdView(const platform::ui::Rect& frame = {});
    ~QORImageOnlyAdView() override;

    void bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig);
    // The glue of the current binding, for inspection.
    const std::shared_ptr<QORAdEventBridge>& eventBridge() const { return bridge_; }
    const std::optional<QORAdActionHandler>& actionHandler() const { return actionHandler_; }
    // Drops everything of the current binding; visibility and the close button stay as they are.
    void prepareForReuse();
    void setHostPageVisible(bool visible);

    void didMoveToWindow() override;
    // Controls (the close button) keep their touches.
    bool gestureRecognizerShouldReceive(platform::ui::GestureRecognizer& recognizer,
                                        const platform::ui::Touch& touch) override;

    void onTap(std::optional<platform::ui::Point> point);
    void onClose();

    const std::optional<QORAdDisplayModel>& model() const { return model_; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    const std::shared_ptr<QORAdEventCoordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<QORExposureTracker>& tracker() const { return tracker_; }
    bool isMediaReady() const { return mediaReady_; }
    bool isHostVisible() const { return hostVisible_; }
    QORVideoBackdropView& backdrop() const { return *backdrop_; }
    QORAdImageView& imageView() const { return *imageView_; }
    QORAdTagView& badge() const { return *badge_; }
    QORAdCloseButton& closeButton() const { return *closeButton_; }

    // The first usable picture: the main image URL, then the image assets' URLs; blank and "null" texts skipped.
    static std::optional<std::string> selectImageURL(const QORAdDisplayModel& model);

private:
    void imageFinished(const platform::Uuid& binding, bool success);
    void failImage();
    void lifecycleChanged(bool active);
    void startTrackerIfReady();
    std::weak_ptr<QORImageOnlyAdView> weakSelf();

    std::shared_ptr<QORVideoBackdropView> backdrop_;
    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<QORAdTagView> badge_;
    std::shared_ptr<QORAdCloseButton> closeButton_;
    platform::Uuid bindingID_;
    std::optional<QORAdDisplayModel> model_;
    std::shared_ptr<QORAdEventBridge> bridge_;
    std::shared_ptr<QORAdEventCoordinator> coordinator_;
    std::shared_ptr<QORExposureTracker> tracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycle_;
    std::optional<QORAdActionHandler> actionHandler_;
    QORExposureConfig exposureConfig_ = initialExposureConfig;
    bool hostVisible_ = true;
    bool mediaReady_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
