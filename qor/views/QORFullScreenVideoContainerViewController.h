// Public: shows one video ad full screen over the host's screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/video/QORVideoAdData.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

class QORVideoAdView;

// The ad view's delegate inside the full-screen container: passes the host's callbacks on (the cache notice
// excepted) and, after a close, dismisses the container without animation. Holds both weakly.
class QORFullScreenVideoDismissDelegateAdapter final : public QORVideoAdViewDelegate {
public:
    QORFullScreenVideoDismissDelegateAdapter(std::weak_ptr<platform::ui::ViewController> container,
                                             QORWeakDelegate<QORVideoAdViewDelegate> delegate);

    void videoAdViewDidRender(const QORVideoAdData& ad) override;
    void videoAdViewDidClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point) override;
    void videoAdViewDidClose(const QORVideoAdData& ad) override;
    void videoAdViewDidStart(const QORVideoAdData& ad) override;
    void videoAdViewDidComplete(const QORVideoAdData& ad) override;
    void videoAdViewDidSkip(const QORVideoAdData& ad) override;
    void videoAdViewDidFailPlayback(const QORVideoAdData& ad, const QORError& error) override;
    void videoAdViewDidFailAction(const QORVideoAdData& ad, const QORError& error) override;

    // Dismisses the container, at once on the main thread.
    void dismissContainer() const;

private:
    const std::weak_ptr<platform::ui::ViewController> container_;
    const QORWeakDelegate<QORVideoAdViewDelegate> delegate_;
};

// Shows one video ad full screen over the host's screen: a black view filled by the ad view in its full-bleed
// look, which closes itself when the ad is closed. Taken away with its show still running (dismissed by the host,
// destroyed or released), it ends the show as dismissed: the host hears its close, once. Main thread.
class QORFullScreenVideoContainerViewController final : public platform::ui::ViewController {
public:
    // Runs the SDK's video show body into the container's view with the adapter as delegate; holds the SDK
    // object weakly and answers none once it is gone.
    using AdViewBuilder = std::function<std::shared_ptr<QORVideoAdView>(
        const QORVideoAdData& model, platform::ui::View& container, std::shared_ptr<QORVideoAdViewDelegate> delegate,
        const QORExposureConfig& exposureConfig)>;

    QORFullScreenVideoContainerViewController(QORVideoAdData model, AdViewBuilder builder,
                                              std::weak_ptr<QORVideoAdViewDelegate> delegate,
                                              QORExposureConfig exposureConfig);
    ~QORFullScreenVideoContainerViewController() override;

    // Presents a new container from `presenter`: full screen, cross dissolve, without animation.
    static std::shared_ptr<QORFullScreenVideoContainerViewController> present(
        platform::ui::ViewController& presenter, QORVideoAdData model, AdViewBuilder builder,
        std::weak_ptr<QORVideoAdViewDelegate> delegate, QORExposureConfig exposureConfig);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    // Ends a show still running, then recycles and removes the ad view; may run more than once.
    void destroy();

    const QORVideoAdData& model() const { return model_; }
    const std::shared_ptr<QORVideoAdView>& adView() const { return adView_; }
    const std::shared_ptr<QORFullScreenVideoDismissDelegateAdapter>& delegateAdapter() const {
        return delegateAdapter_;
    }

private:
    const QORVideoAdData model_;
    AdViewBuilder builder_;
    const QORWeakDelegate<QORVideoAdViewDelegate> delegate_;
    const QORExposureConfig exposureConfig_;
    std::shared_ptr<QORVideoAdView> adView_;
    std::shared_ptr<QORFullScreenVideoDismissDelegateAdapter> delegateAdapter_;
};

}  // namespace qor
