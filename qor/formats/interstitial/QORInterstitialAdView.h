// Public: one shown interstitial: the card and its close button.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/formats/interstitial/QORInterstitialCloseButton.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/views/QORAdPresentationView.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

namespace platform::ui {
class LayoutConstraint;
}

class QORInterstitialContentView;
class QORInterstitialReportCoordinator;
class QORInterstitialTimeoutController;

// One shown interstitial: a transparent full-size view with the card centred in it and a close button on the
// card's corner. Binding builds the ad's report coordinator, exposure tracker (held back until the media are
// ready), lifecycle controller (window, host page and app into one active flag that drives video, carousel and
// exposure) and show timeout. It finishes exactly once, closedByUser, autoClosed or failed (dismissed when the
// host takes it away unfinished), and tells its owner through onFinished. Main thread.
class QORInterstitialAdView final
    : public QORAdPresentationView<QORInterstitialAdView, QORInterstitialReportCoordinator,
                                   QORInterstitialEventBridge> {
public:
    static constexpr double kMinimumContentHeight = 400;
    static constexpr double kMaximumContentHeight = 560;
    static constexpr double kInitialContentHeight = 430;
    static constexpr double kMaximumCardWidth = 343;

    // The card height for the media's preferred height on a screen whose usable height is `available`: at least
    // 400 pt, at most 78% of the screen and 560 pt, the minimum winning.
    static double cardHeight(double preferredHeight, double available);

    explicit QORInterstitialAdView(const platform::ui::Rect& frame = {});
    ~QORInterstitialAdView() override;

    std::function<void(QORInterstitialFinishReason)> onFinished;

    // True when the ad is live: bound, measured and its media not failed already. A refused binding leaves the
    // view unbound.
    bool bind(const QORInterstitialDisplayModel& model, std::shared_ptr<QORInterstitialEventBridge> eventBridge,
              QORAdActionHandler actionHandler, const QORExposureConfig& exposureConfig);
    void startIfNeeded();
    void prepareForReuse();
    void onTapClose();
    // The host took the ad away before it finished: the display ends as dismissed and the owner hears it.
    void finishDismissedByHost();

    const std::optional<QORInterstitialDisplayModel>& model() const { return model_; }
    const std::shared_ptr<QORInterstitialTimeoutController>& timeoutController() const { return timeoutController_; }
    bool didFinish() const { return didFinish_; }
    bool didStart() const { return didStart_; }
    bool didStartMediaDrivenExposure() const { return didStartMediaDrivenExposure_; }
    double contentHeight() const;
    QORInterstitialContentView& contentView() const { return *contentView_; }
    QORInterstitialCloseButton& closeButton() const { return *closeButton_; }

private:
    void windowAttachmentChanged(bool attached) override;
    void lifecycleActiveChanged(bool active) override;
    void playbackActiveChanged(bool active) override;
    void buildLayout();
    void wireContentCallbacks();
    void startMediaDrivenExposureIfNeeded();
    void handleMediaReady();
    void handleMediaLoadFailure(const QORError& error);
    void handlePreferredHeight(double height);
    void handleClick(QORAdClickSource source);
    void finish(QORInterstitialFinishReason reason);

    std::shared_ptr<QORInterstitialContentView> contentView_;
    std::shared_ptr<QORInterstitialCloseButton> closeButton_;
    std::shared_ptr<platform::ui::LayoutConstraint> contentHeightConstraint_;
    std::optional<QORInterstitialDisplayModel> model_;
    std::shared_ptr<QORInterstitialTimeoutController> timeoutController_;
    bool didFinish_ = false;
    bool didStart_ = false;
    bool didStartMediaDrivenExposure_ = false;
    bool didReportMediaLoadFailure_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
