#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/formats/interstitial/QORInterstitialDisplaySession.h"
#include "qor/formats/interstitial/QORInterstitialEventBridge.h"
#include "qor/video/QORReportCoordinatorBase.h"
#include "qor/video/QORVideoPlaybackStateMachine.h"

namespace qor {

// Between an interstitial's views and its bridge: the event coordinator of the bound model decides which display
// events become reports (the host hears the exposure it takes), an interstitial display session per bound model
// lets the host hear show, first click and close once each and keeps how the display ends, and a playback machine
// reports the video's start, end and skip once each. It tells the content view through `onPlaybackActiveChanged`
// whether the video should play. Main thread; no lock.
class QORInterstitialReportCoordinator final
    : public QORReportCoordinatorBase<QORInterstitialEventBridge, QORInterstitialDisplayModel>,
      public QORVideoEventSink {
public:
    using QORReportCoordinatorBase::QORReportCoordinatorBase;

    // A new session, display coordinator and (for video) playback machine in state prepared; the previous
    // measurement session finishes.
    void onBind(const QORInterstitialDisplayModel& model);

    // Tells the delegate once per display.
    void onShown();
    // Exposure follows `active`; the video plays when active and it is meant to.
    void onLifecycleActiveChanged(bool active) { onLifecycleActiveChanged(active, active); }
    // The same with exposure and playback apart: a view whose media are not ready holds exposure only.
    void onLifecycleActiveChanged(bool exposureActive, bool playbackActive);
    // With autoplay on, the video is meant to play from now on.
    void requestVideoAutoPlayIfPossible();

    // The bridge's video reports; end and skip are skipped (as handled) when the placement switches video
    // events off.
    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;

    // The player's events.
    void onVideoReady();
    void onVideoStart();
    void onVideoPaused();
    void onVideoCompleted();
    void onVideoFailed(const QORError& error);
    // Quartiles, mute, pause and the like: measured and reported as the policy allows; start, end and skip have
    // their own paths.
    void onVideoTrackingEvent(QORVideoEvent event);

    // Each ends the display; true only for the first end of the session. The user close skips a video still
    // running, reports the close, tells the delegate and ends the show (its stopped video reports no pause); the
    // others report nothing. The user close does nothing once the show has ended.
    bool onUserClose();
    bool onAutoClose();
    bool onDismissed();
    // Back to unbound: display coordinator, session, model and playback machine go.
    void onRecycle();

    const std::shared_ptr<QORInterstitialDisplaySession>& session() const { return session_; }
    const std::optional<QORVideoPlaybackStateMachine>& videoPlaybackSession() const { return videoPlaybackSession_; }
    bool shouldResumeVideo() const { return shouldResumeVideo_; }

private:
    void onExposed(const QORInterstitialDisplayModel& model) override;
    bool hearsClick() override { return session_ && session_->markClicked(); }
    bool videoReportAllowed() const { return videoReportsEnabled(model_->displayModel); }
    void forwardToOpenMeasurement(QORVideoEvent event);
    void setPlaybackActive(bool active);
    bool endDisplay(QORInterstitialFinishReason reason);

    std::shared_ptr<QORInterstitialDisplaySession> session_;
    std::optional<QORVideoPlaybackStateMachine> videoPlaybackSession_;
    bool shouldResumeVideo_ = false;
};

}  // namespace qor
