// Public: runs a content-video ad schedule against the host's content player.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/formats/instream/QORContentVideoAdScheduler.h"
#include "qor/formats/instream/QORContentVideoSchedule.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

namespace platform::ui {
class View;
}

class QORSdk;
class QORVideoAdView;
class QORVideoAdViewDelegate;
class QORContentVideoAdController;

// The host's content player: paused for a break, resumed after it. Held weakly.
class QORContentVideoPlaybackControlling {
public:
    virtual ~QORContentVideoPlaybackControlling() = default;
    virtual void pauseContentForAd() = 0;
    virtual void resumeContentAfterAd() = 0;
};

// The host's view of a break and its pod ads; every call has an empty default. Held weakly; main thread.
class QORContentVideoAdControllerDelegate {
public:
    virtual ~QORContentVideoAdControllerDelegate() = default;
    virtual void contentVideoAdControllerWillPresent(QORContentVideoAdController&, const QORContentVideoAdBreak&) {}
    virtual void contentVideoAdControllerDidRender(QORContentVideoAdController&, const QORContentVideoAdBreak&) {}
    virtual void contentVideoAdControllerDidStart(QORContentVideoAdController&, const QORContentVideoAdBreak&) {}
    virtual void contentVideoAdControllerDidClick(QORContentVideoAdController&, const QORContentVideoAdBreak&,
                                                  std::optional<platform::ui::Point>) {}
    // The whole break ended; the error is the first that ended one of its pod ads.
    virtual void contentVideoAdControllerDidFinishBreak(QORContentVideoAdController&, const QORContentVideoAdBreak&,
                                                        QORContentVideoAdOutcome, const std::optional<QORError>&) {}
    virtual void contentVideoAdControllerDidFailAction(QORContentVideoAdController&, const QORContentVideoAdBreak&,
                                                       const QORError&) {}
    virtual void contentVideoAdControllerDidFinishPodAd(QORContentVideoAdController&, const QORContentVideoPodAd&,
                                                        const QORContentVideoAdBreak&, QORContentVideoAdOutcome,
                                                        const std::optional<QORError>&) {}
    virtual void contentVideoAdControllerDidUpdateCompanions(QORContentVideoAdController&,
                                                             const std::vector<QORVASTCompanionAd>&,
                                                             const QORContentVideoPodAd&,
                                                             const QORContentVideoAdBreak&) {}
};

// Runs a content-video schedule against the host's content player: when a break is due it pauses the content,
// plays the pod ads one after the other in the container through the SDK's video show path, tells the delegate
// every step and the companions of each pod ad, then takes the last ad view down and resumes the content.
// Events of an ad view that is not the current pod ad's are dropped. Main thread only.
class QORContentVideoAdController final : public std::enable_shared_from_this<QORContentVideoAdController> {
public:
    static std::expected<std::shared_ptr<QORContentVideoAdController>, QORContentVideoScheduleValidationError> make(
        std::vector<QORContentVideoAdBreak> adBreaks, const std::shared_ptr<platform::ui::View>& adContainerView,
        const std::shared_ptr<QORContentVideoPlaybackControlling>& contentPlaybackController,
        const std::shared_ptr<QORContentVideoAdControllerDelegate>& delegate, const QORExposureConfig& exposureConfig,
        std::shared_ptr<QORSdk> sdk);
    ~QORContentVideoAdController();
    QORContentVideoAdController(const QORContentVideoAdController&) = delete;
    QORContentVideoAdController& operator=(const QORContentVideoAdController&) = delete;

    std::shared_ptr<QORContentVideoAdControllerDelegate> delegate() const { return delegate_.peek(); }
    void setDelegate(const std::shared_ptr<QORContentVideoAdControllerDelegate>& d) { delegate_ = d; }
    std::shared_ptr<QORContentVideoPlaybackControlling> contentPlaybackController() const {
        return contentPlaybackController_.lock();
    }
    void setContentPlaybackController(const std::shared_ptr<QORContentVideoPlaybackControlling>& c) {
        contentPlaybackController_ = c;
    }
    const std::shared_ptr<QORVideoAdView>& currentAdView() const { return currentAdView_; }
    // What every pod ad's view reports to; events of a view that is not the current pod ad's are dropped.
    std::shared_ptr<QORVideoAdViewDelegate> videoAdViewDelegate();

    QORContentPlaybackState contentState() const { return scheduler_.contentState(); }
    const QORContentVideoAdPlaybackState& adState() const { return scheduler_.adState(); }
    const std::set<std::string>& suppressedBreakIds() const { return scheduler_.suppressedBreakIds(); }
    const QORContentVideoPodAd* currentPodAd() const;
    std::vector<QORVASTCompanionAd> currentCompanionAds() const;

    // Ignored while a break is shown and after release().
    void updateContentPlayback(QORContentPlaybackState state, double currentTime);
    // Passed to the current ad view only; not remembered for the next one.
    void setHostPageVisible(bool visible);
    // Final. Takes the current ad view down; the content stays paused and nobody is told.
    void release();

private:
    class ViewDelegateBridge;
    friend class ViewDelegateBridge;

    QORContentVideoAdController(QORContentVideoAdScheduler scheduler,
                                const std::shared_ptr<platform::ui::View>& container,
                                const std::shared_ptr<QORContentVideoPlaybackControlling>& contentPlaybackController,
                                const std::shared_ptr<QORContentVideoAdControllerDelegate>& delegate,
                                const QORExposureConfig& exposureConfig, std::shared_ptr<QORSdk> sdk);

    void present(const QORContentVideoAdBreak& adBreak);
    void failPresentation(const QORContentVideoAdBreak& adBreak, const std::string& operation,
                          const std::string& debugDescription);
    void playCurrentPodAd(platform::ui::View& container);
    std::optional<QORContentVideoAdBreak> currentAdBreak(const QORVideoAdData& ad) const;
    void handleVideoRender(const QORVideoAdData& ad);
    void handleVideoStart(const QORVideoAdData& ad);
    void handleVideoClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point);
    void handleActionFailure(const QORVideoAdData& ad, const QORError& error);
    void finishCurrentPodAd(const QORVideoAdData& ad, QORContentVideoAdOutcome outcome,
                            const std::optional<QORError>& error);
    void finishBreakInScheduler(const std::string& breakId, QORContentVideoAdOutcome outcome);
    void advanceAfterPodAd(const std::string& breakId);
    void takeDownCurrentAdView(bool reportHidden);
    std::shared_ptr<ViewDelegateBridge> videoDelegateBridge();
    static QORError lifecycleError(const std::string& operation, const std::string& debugDescription);
    // A pod ad whose view refused its binding (it requires measurement the host cannot run).
    static QORError podBindRefusedError();

    QORWeakDelegate<QORContentVideoAdControllerDelegate> delegate_;
    std::weak_ptr<QORContentVideoPlaybackControlling> contentPlaybackController_;
    std::shared_ptr<QORVideoAdView> currentAdView_;
    std::weak_ptr<platform::ui::View> adContainerView_;
    std::shared_ptr<QORSdk> sdk_;
    QORExposureConfig exposureConfig_;
    QORContentVideoAdScheduler scheduler_;
    std::optional<QORContentVideoAdBreak> currentAdBreak_;
    std::size_t currentPodIndex_ = 0;
    std::vector<QORContentVideoAdOutcome> podOutcomes_;
    std::optional<QORError> firstPodError_;
    bool shouldResumeContentAfterCurrentAd_ = false;
    bool isFinishingCurrentAd_ = false;
    bool isReleased_ = false;
    // The show path renders inside the show call: a render then waits until the companions are told.
    bool isShowingPodAd_ = false;
    bool deferredRender_ = false;
    std::shared_ptr<ViewDelegateBridge> videoDelegateBridge_;
};

}  // namespace qor
