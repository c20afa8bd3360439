// Public: an ad that is one picture.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/text/Uuid.h"
#include "qor/views/QORAdPresentationView.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

class QORAdCloseButton;
class QORAdEventBridge;
class QORAdEventCoordinator;
class QORAdImageView;
class QORAdTagView;
class QORVideoBackdropView;

// An ad that is one picture: the main image over a blurred backdrop of itself, an ad badge and a close button.
// Binding wires one display's event machinery and loads the picture; the exposure is measured only once the
// picture is on screen, a tap becomes a click with its point, the close button closes the ad once and removes the
// view. Every outcome is told through the bound event bridge. Main thread.
class QORImageOnlyAdView final
    : public QORAdPresentationView<QORImageOnlyAdView, QORAdEventCoordinator, QORAdEventBridge> {
public:
    explicit QORImageOnlyAdView(const platform::ui::Rect& frame = {});
    ~QORImageOnlyAdView() override;

    void bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig);
    // Drops everything of the current binding; visibility and the close button stay as they are.
    void prepareForReuse();

    void onTap(std::optional<platform::ui::Point> point);
    void onClose();

    const std::optional<QORAdDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORAdEventCoordinator>& coordinator() const { return reportCoordinator_; }
    const std::shared_ptr<QORExposureTracker>& tracker() const { return exposureTracker_; }
    bool isMediaReady() const { return mediaReadyForExposure_; }
    bool isHostVisible() const { return hostPageVisible_; }
    QORVideoBackdropView& backdrop() const { return *backdrop_; }
    QORAdImageView& imageView() const { return *imageView_; }
    QORAdTagView& badge() const { return *badge_; }
    QORAdCloseButton& closeButton() const { return *closeButton_; }

    // The first usable picture: the main image URL, then the image assets' URLs; blank and "null" texts skipped.
    static std::optional<std::string> selectImageURL(const QORAdDisplayModel& model);

private:
    void windowAttachmentChanged(bool attached) override;
    void imageFinished(const platform::Uuid& binding, bool success);
    void failImage();
    void startTrackerIfReady();

    std::shared_ptr<QORVideoBackdropView> backdrop_;
    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<QORAdTagView> badge_;
    std::shared_ptr<QORAdCloseButton> closeButton_;
    platform::Uuid bindingID_;
    std::optional<QORAdDisplayModel> model_;
    QORViewLifetime lifetime_;
};

}  // namespace qor
