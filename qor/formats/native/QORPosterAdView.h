// Public: a poster: the ad's main image filling the host's container.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/Rect.h"
#include "qor/views/QORAdCardView.h"
#include "qor/views/QORAdPresentationView.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

class QORAdCloseButton;
class QORAdEventBridge;
class QORAdEventCoordinator;
class QORAdImageView;
class QORAdTagView;

// A poster: the ad's main image filling the host's container, scaled to fill, with a close button and an ad badge
// on top. Binding wires one display session and loads the image; the exposure is measured only once the image has
// arrived and the view is active (in a window, host page and app visible), a tap on the image becomes the ad's
// action, the close button reports the close once per session and takes the view off screen. An image that fails
// is told once and ends measurement for that binding. Main thread; the view lives in a std::shared_ptr.
class QORPosterAdView final
    : public QORAdPresentationView<QORPosterAdView, QORAdEventCoordinator, QORAdEventBridge, QORAdCardView> {
public:
    explicit QORPosterAdView(const platform::ui::Rect& frame = {});
    ~QORPosterAdView() override;

    // Binds an ad, dropping the previous binding first. `retainedDelegate` is kept for the binding (the bridge
    // holds its delegate weakly). When Open Measurement refuses the view it stays blank: nothing is loaded or told.
    void bind(const QORAdDisplayModel& model, std::shared_ptr<QORAdEventBridge> eventBridge,
              std::optional<QORAdActionHandler> actionHandler, std::shared_ptr<void> retainedDelegate,
              const QORExposureConfig& exposureConfig);
    // Ends the display session and drops the binding; the view stays where it is. Also run at release.
    void prepareForReuse();
    // Starts measuring once the image is there and the view is active; until then the start waits.
    void startExposureTrackingIfNeeded();
    // Stops measuring and forgets the time gathered.
    void stopExposureTracking();

    // A tap on the image at `point` (in this view).
    void onTapPoster(std::optional<platform::ui::Point> point);
    // The close button: reported once per display session; the view leaves its superview.
    void onTapClose();

    QORAdImageView& imageView() const { return *imageView_; }
    QORAdCloseButton& closeButton() const { return *closeButton_; }
    QORAdTagView& adTagView() const { return *adTagView_; }
    const std::optional<QORAdDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORAdEventCoordinator>& eventCoordinator() const { return reportCoordinator_; }
    const std::shared_ptr<QORDisplayLifecycleMonitor>& lifecycleMonitor() const { return lifecycleMonitor_; }
    const std::shared_ptr<void>& retainedDelegate() const { return retainedDelegate_; }
    bool isLifecycleActiveForExposure() const { return lifecycleActiveForExposure_; }
    bool didReportImageLoadFailure() const { return didReportImageLoadFailure_; }

private:
    void windowAttachmentChanged(bool attached) override;
    void lifecycleActiveChanged(bool active) override;
    void setupViews();
    void resetExposureForNewMedia();
    void onImageLoadFinished(std::uint64_t binding, bool success);
    void reportImageLoadFailure();
    void onExposureTriggered();

    std::shared_ptr<QORAdImageView> imageView_;
    std::shared_ptr<QORAdCloseButton> closeButton_;
    std::shared_ptr<QORAdTagView> adTagView_;
    std::optional<QORAdDisplayModel> model_;
    std::shared_ptr<void> retainedDelegate_;
    bool didReportImageLoadFailure_ = false;
    // Tells a late image answer of an earlier binding from the current one's.
    std::uint64_t bindingGeneration_ = 0;
    QORViewLifetime lifetime_;
};

}  // namespace qor
