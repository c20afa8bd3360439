// Public: the base of the full-screen and fixed ad views, holding what every one of them does alike.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/View.h"

namespace qor {

class QORDisplayLifecycleController;
class QORDisplayLifecycleMonitor;
class QORExposureTracker;

// What the full-screen and fixed ad views share around one binding: its bridge, report coordinator, action
// handler, exposure tracker and lifecycle (a controller or a bare monitor, as the view chooses). Taps that begin on
// a control are the control's; a click reaches the coordinator, or the bridge while there is none; the host's
// page and the window reach the lifecycle and the coordinator; and measuring starts only once the media are ready.
// Each view keeps what is its own. Its bodies are in the library (QORAdPresentationViewBody.h, instantiated once
// per view). Main thread; the view lives in a std::shared_ptr.
template <class Derived, class Coordinator, class Bridge, class ViewBase = platform::ui::View>
class QORAdPresentationView : public ViewBase, public platform::ui::GestureRecognizerDelegate {
public:
    // Thresholds until a binding brings its own.
    static constexpr QORExposureConfig initialExposureConfig{.visibleRatioThreshold = 0.5,
                                                             .minimumVisibleDuration = 0.5,
                                                             .checkInterval = 0.1,
                                                             .minimumAlpha = 0.01,
                                                             .autoStart = true};

    explicit QORAdPresentationView(const platform::ui::Rect& frame);
    ~QORAdPresentationView() override;

    void setHostPageVisible(bool visible);
    void didMoveToWindow() override;
    // Controls keep their touches.
    bool gestureRecognizerShouldReceive(platform::ui::GestureRecognizer& recognizer,
                                        const platform::ui::Touch& touch) override;

    const std::shared_ptr<Coordinator>& reportCoordinator() const { return reportCoordinator_; }
    const std::shared_ptr<Bridge>& eventBridge() const { return eventBridge_; }
    const std::optional<QORAdActionHandler>& actionHandler() const { return actionHandler_; }
    const std::shared_ptr<QORExposureTracker>& exposureTracker() const { return exposureTracker_; }
    const QORExposureConfig& exposureConfig() const { return exposureConfig_; }
    bool isMediaReadyForExposure() const { return mediaReadyForExposure_; }
    bool isExposureStartPending() const { return pendingExposureStart_; }

protected:
    // After the coordinator has heard of the window.
    virtual void windowAttachmentChanged(bool attached) = 0;
    // The lifecycle's active flag (window, host page, app); by default it is kept and the coordinator hears it
    // while the media are ready.
    virtual void lifecycleActiveChanged(bool active);
    // Whether the coordinator wants the video playing.
    virtual void playbackActiveChanged(bool active);

    // Whether a touch passes no control (but `allowed`) on its way up from where it began to `root`.
    static bool touchOutsideControls(const platform::ui::Touch& touch, const platform::ui::View* root,
                                     const platform::ui::View* allowed = nullptr);
    std::weak_ptr<Derived> weakSelf();
    // Taps on the view become `onTap` (a control keeps its own touches).
    void addTapRecognizer(platform::ui::GestureRecognizer::Action onTap);
    // A new binding's bridge and action handler, and the exposure settings as the placement's decision changes
    // them.
    void adoptBinding(const QORAdDisplayModel& model, std::shared_ptr<Bridge> bridge,
                      std::optional<QORAdActionHandler> actionHandler, const QORExposureConfig& exposureConfig);
    // The binding's tracker, sampling `measured` on the main thread; `onExposure` runs when the exposure is met.
    void makeExposureTracker(std::weak_ptr<platform::ui::View> measured, std::function<void()> onExposure);
    // The binding's lifecycle controller, started with the window as it is, attached with the tracker to the
    // coordinator, which then hears of the window.
    void startLifecycleController();
    // The binding's bare lifecycle monitor (for a view that owns no controller); its answers reach
    // lifecycleActiveChanged. Not started.
    void makeLifecycleMonitor();
    // The tracker and `monitor` to the coordinator, which tells playbackActiveChanged when it drives a video.
    void attachMeasuring(std::shared_ptr<QORDisplayLifecycleMonitor> monitor);
    // The exposure start gate. Before the media are ready the start waits (pending) and false is returned; once
    // they are, the coordinator hears the lifecycle's answer it was held back from and, with `startTracker`, the
    // tracker runs.
    bool startExposureOnceMediaReady(bool startTracker);
    // A click of the bound ad, from `point` (in this view). The host may drop the binding while the action runs.
    void routeClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point, QORAdClickSource source);
    // Stops sampling and observing the lifecycle; nothing is told.
    void stopMeasuring();
    // Drops the binding's shared parts (the coordinator has heard the recycle) and its media state.
    void dropBinding();

    std::shared_ptr<Bridge> eventBridge_;
    std::shared_ptr<Coordinator> reportCoordinator_;
    std::optional<QORAdActionHandler> actionHandler_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleController> lifecycleController_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
    QORExposureConfig exposureConfig_ = initialExposureConfig;
    bool mediaReadyForExposure_ = true;
    bool pendingExposureStart_ = false;
    bool lifecycleActiveForExposure_ = false;
    bool hostPageVisible_ = true;

private:
    // What the binding's lifecycle tells: lifecycleActiveChanged while the view lives.
    std::function<void(bool)> lifecycleListener();
};

}  // namespace qor
