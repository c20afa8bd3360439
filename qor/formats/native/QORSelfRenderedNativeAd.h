// Public: a native ad the host lays out with its own views.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "qor/base/QORExposureConfig.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORAdReporter.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/formats/native/QORNativeAdRegistrationError.h"
#include "qor/formats/native/QORNativeAdViewBinding.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/reporting/QORVideoEvent.h"

namespace qor {

namespace platform::ui {
class TapGestureRecognizer;
}

class QORAdEventBridge;
class QORAdEventCoordinator;
class QORDisplayLifecycleMonitor;
class QORExposureTracker;

// A native ad the host lays out with its own views. The host fills them from `nativeData()` and registers them;
// from then on the ad measures exposure on the exposure view, turns taps on the clickable views into the ad's
// action and reports through its reporter (the SDK object), but only while the ad label and the advertiser stay
// shown. One display session spans every registration of the ad: it is exposed and told rendered at most once.
//
// Main thread only. The ad lives in a std::shared_ptr; the recognizers it puts on host views hold it weakly, and
// releasing it without destroy() takes them off again (on the main thread).
class QORSelfRenderedNativeAd final : public platform::ui::GestureRecognizerDelegate,
                                      public std::enable_shared_from_this<QORSelfRenderedNativeAd> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using RegistrationResult = std::expected<void, QORNativeAdRegistrationError>;

    // `reporter`: the SDK object when none is given.
    static std::shared_ptr<QORSelfRenderedNativeAd> make(QORAdDisplayModel displayModel,
                                                         std::shared_ptr<QORAdReporter> reporter = nullptr);
    QORSelfRenderedNativeAd(Passkey, QORAdDisplayModel displayModel, std::shared_ptr<QORAdReporter> reporter);
    ~QORSelfRenderedNativeAd() override;
    QORSelfRenderedNativeAd(const QORSelfRenderedNativeAd&) = delete;
    QORSelfRenderedNativeAd& operator=(const QORSelfRenderedNativeAd&) = delete;

    const QORAdDisplayModel& displayModel() const { return displayModel_; }
    const QORNativeAdData& nativeData() const { return displayModel_.nativeData; }
    // The context of the ad's click actions (module sdk, "adAction"), made with the ad.
    const QORRequestContext& requestContext() const { return actionHandler_.requestContext; }

    // Registers the host's views, replacing an earlier registration. A binding that fails the check changes
    // nothing; a refusal by Open Measurement comes after the earlier registration was taken down. `delegate` is
    // held weakly; a later registration's delegate replaces it.
    RegistrationResult registerBinding(const QORNativeAdViewBinding& binding,
                                       std::weak_ptr<QORNativeAdViewDelegate> delegate,
                                       const QORExposureConfig& exposureConfig);
    // Ends Open Measurement and takes the registration down; the ad may be registered again, in the same display
    // session.
    void unregisterForReuse();
    // The host page was hidden: measurement pauses and forgets the time gathered.
    void pause();
    // The host page is shown again: measurement restarts from zero, also without auto-start.
    void resume();
    // The host's own player started or finished the ad's video: true when it was reported.
    bool notifyVideoStarted();
    bool notifyVideoCompleted();
    // Ends the ad for good: every later call does nothing and registering fails with `destroyed`.
    void destroy();

    // Touches on non-clickable views, the ad label and the advertiser view (and inside them) are not the ad's.
    bool gestureRecognizerShouldReceive(platform::ui::GestureRecognizer& recognizer,
                                        const platform::ui::Touch& touch) override;
    // The action of every recognizer the ad installs: a finished tap on a registration that still passes the check
    // becomes a click on the main asset, at its point in the exposure view.
    void handleTap(platform::ui::GestureRecognizer& recognizer);

    // The first failing rule, checked in order: advertiser, clickable views, containment, disclosure views shown,
    // disclosure texts. None for a valid binding.
    static std::optional<QORNativeAdRegistrationError> validateBinding(const QORNativeAdViewBinding& binding,
                                                                       const QORNativeAdData& nativeData);
    // What a view shows as text: a label's text, a button's normal title, otherwise its accessibility label;
    // trimmed, empty when there is none.
    static std::string disclosureText(const platform::ui::View* view);

    const std::optional<QORNativeAdViewBinding>& binding() const { return binding_; }
    const std::vector<std::shared_ptr<platform::ui::TapGestureRecognizer>>& registeredGestures() const {
        return registeredGestures_;
    }
    bool isDestroyed() const { return isDestroyed_; }
    bool didNotifyRender() const { return didNotifyRender_; }
    const std::shared_ptr<QORAdEventBridge>& eventBridge() const { return eventBridge_; }
    const std::shared_ptr<QORAdEventCoordinator>& eventCoordinator() const { return eventCoordinator_; }
    const std::shared_ptr<QORExposureTracker>& exposureTracker() const { return exposureTracker_; }
    const std::shared_ptr<QORDisplayLifecycleMonitor>& lifecycleMonitor() const { return lifecycleMonitor_; }

private:
    // Lets the recognizers ask the ad without keeping it alive or naming it once it is gone.
    class TouchFilter;
    // What one registration put in place.
    struct Registration {
        std::optional<QORNativeAdViewBinding> binding;
        std::vector<std::shared_ptr<platform::ui::TapGestureRecognizer>> gestures;
        std::shared_ptr<QORExposureTracker> tracker;
        std::shared_ptr<QORDisplayLifecycleMonitor> monitor;
    };

    void installTapRecognizers(const QORNativeAdViewBinding& binding);
    void startExposureMachinery(const QORNativeAdViewBinding& binding, const QORExposureConfig& effective);
    void handleExposure();
    bool notifyVideoEvent(QORVideoEvent event);
    Registration takeRegistration();
    void tearDownRegistration() { tearDown(takeRegistration()); }
    static void tearDown(Registration registration);

    const QORAdDisplayModel displayModel_;
    const std::shared_ptr<QORAdReporter> reporter_;
    const QORAdActionHandler actionHandler_;
    // Made at the first registration, when the ad can name itself weakly.
    std::shared_ptr<TouchFilter> touchFilter_;
    std::shared_ptr<QORAdEventBridge> eventBridge_;
    std::shared_ptr<QORAdEventCoordinator> eventCoordinator_;
    std::shared_ptr<QORExposureTracker> exposureTracker_;
    std::shared_ptr<QORDisplayLifecycleMonitor> lifecycleMonitor_;
    std::optional<QORNativeAdViewBinding> binding_;
    std::vector<std::shared_ptr<platform::ui::TapGestureRecognizer>> registeredGestures_;
    bool isDestroyed_ = false;
    bool didNotifyRender_ = false;
};

}  // namespace qor
