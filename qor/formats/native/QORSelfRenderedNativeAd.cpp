/*
 * Runs a native ad over views that the host built itself. Registration checks those views, then
 * connects tap recognizers, an exposure tracker and a lifecycle monitor to a coordinator and a
 * bridge, which report to the reporter and the host's delegate. The same check is made again when
 * the exposure time is reached and when a tap ends, so later changes to the views count. Binding,
 * recognizers, tracker and monitor are replaced with each registration, while bridge and
 * coordinator stay until the ad is destroyed, after which it cannot be registered again.
 */
#include "qor/formats/native/QORSelfRenderedNativeAd.h"

#include <algorithm>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORAdEventCoordinator.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDeepLinkHandler.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/util/QORMainThread.h"

namespace qor {

using platform::ui::GestureRecognizer;
using platform::ui::TapGestureRecognizer;
using platform::ui::View;

namespace {

// Makes new ids at each call, so the action handler, the bridge and the coordinator each get a
// trace id and a request id of their own.
QORRequestContext selfRenderedContext(std::string operation) {
    return QORRequestContext{.module = QORErrorModule::sdk,
                             .operation = std::move(operation),
                             .traceId = QORTraceGenerator::makeTraceId(),
                             .requestId = QORTraceGenerator::makeRequestId(),
                             .startTime = platform::Clock::current()->now()};
}

// A null view counts as outside, so the containment check also refuses views the host left unset.
bool selfRenderedLiesInside(const std::shared_ptr<View>& view, const View& container) {
    return view && view->isDescendant(container);
}

// Needs a view that is not null; validateBinding calls it only after the containment check has
// turned null views away. An alpha of 0.01 or less counts as not shown.
bool selfRenderedDisclosureShown(const std::shared_ptr<View>& view) {
    return !view->isHidden() && view->alpha() > 0.01;
}

}  // namespace

// Stands between the recognizers and the ad. The ad owns the recognizers and their actions own
// this filter, so a strong pointer back to the ad would close a ring that never gets released.
// Once the ad is gone, touches are refused and taps do nothing.
class QORSelfRenderedNativeAd::TouchFilter final : public platform::ui::GestureRecognizerDelegate {
public:
    explicit TouchFilter(std::weak_ptr<QORSelfRenderedNativeAd> ad) : ad_(std::move(ad)) {}

    bool gestureRecognizerShouldReceive(GestureRecognizer& recognizer, const platform::ui::Touch& touch) override {
        const auto ad = ad_.lock();
        return ad && ad->gestureRecognizerShouldReceive(recognizer, touch);
    }
    void tap(GestureRecognizer& recognizer) const {
        if (const auto ad = ad_.lock()) ad->handleTap(recognizer);
    }

private:
    const std::weak_ptr<QORSelfRenderedNativeAd> ad_;
};

// Creates the ad under shared ownership, which the touch filter and the exposure callback need for
// their weak pointers to it. Without a reporter, the shared SDK object takes that part.
std::shared_ptr<QORSelfRenderedNativeAd> QORSelfRenderedNativeAd::make(QORAdDisplayModel displayModel,
                                                                       std::shared_ptr<QORAdReporter> reporter) {
    if (!reporter) reporter = QORSdk::shared().shared_from_this();
    return std::make_shared<QORSelfRenderedNativeAd>(Passkey{}, std::move(displayModel), std::move(reporter));
}

QORSelfRenderedNativeAd::QORSelfRenderedNativeAd(Passkey, QORAdDisplayModel displayModel,
                                                 std::shared_ptr<QORAdReporter> reporter)
    : displayModel_(std::move(displayModel)),
      reporter_(std::move(reporter)),
      actionHandler_{QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()), selfRenderedContext("adAction")} {}

QORSelfRenderedNativeAd::~QORSelfRenderedNativeAd() {
    // Released while registered: nothing may keep naming the ad, and the host's views lose its recognizers.
    Registration registration = takeRegistration();
    std::shared_ptr<QORAdEventCoordinator> coordinator = std::move(eventCoordinator_);
    // The closure owns what it has to clean up and does not capture the ad, because off the main
    // thread it runs after the ad has been destroyed. As in destroy, the registration is torn down
    // before the coordinator is recycled.
    auto finish = [registration = std::move(registration), coordinator = std::move(coordinator)]() mutable {
        tearDown(std::move(registration));
        if (coordinator) coordinator->onRecycle(std::nullopt);
    };
    // Recognizers belong to views, so the cleanup is done on the main thread: at once if this is
    // it, otherwise as a queued job.
    if (platform::MainLoop::isMainThread()) {
        finish();
    } else {
        runOnMainAsync(std::move(finish));
    }
}

// ---- Binding check ----------------------------------------------------------------------------------------------

std::string QORSelfRenderedNativeAd::disclosureText(const View* view) {
    // Reads the text a view shows, without surrounding blanks. A null view gives an empty text,
    // which no expected text can be found in.
    if (view == nullptr) return "";
    if (const auto* label = dynamic_cast<const platform::ui::Label*>(view)) {
        return platform::text::trimmed(label->text());
    }
    if (const auto* button = dynamic_cast<const platform::ui::Button*>(view)) {
        return platform::text::trimmed(button->title(platform::ui::ControlState::normal).value_or(""));
    }
    // A view that is neither label nor button, such as a picture of the wording, is judged by its
    // accessibility label.
    return platform::text::trimmed(view->accessibilityLabel());
}

// Returns the first rule the binding breaks, or nothing when it holds, so a result with a value
// means failure. The order matters: containment is settled before the disclosure views are looked
// at, because the later steps use those pointers without testing them for null.
std::optional<QORNativeAdRegistrationError> QORSelfRenderedNativeAd::validateBinding(
    const QORNativeAdViewBinding& binding, const QORNativeAdData& nativeData) {
    // The trimmed name is also the one searched for below, so blanks around it in the ad's data
    // cannot make the search fail.
    const std::string advertiser = platform::text::trimmed(nativeData.advertiserName);
    if (advertiser.empty()) return QORNativeAdRegistrationError::advertiserMissing;
    if (binding.clickableViews.empty()) return QORNativeAdRegistrationError::clickableViewMissing;

    if (!binding.exposureView) return QORNativeAdRegistrationError::viewOutsideExposureContainer;
    const View& container = *binding.exposureView;
    const auto outside = [&container](const std::shared_ptr<View>& view) {
        return !selfRenderedLiesInside(view, container);
    };
    if (std::ranges::any_of(binding.clickableViews, outside) ||
        std::ranges::any_of(binding.nonClickableViews, outside) || outside(binding.adLabelView) ||
        outside(binding.advertiserInfoView)) {
        return QORNativeAdRegistrationError::viewOutsideExposureContainer;
    }

    if (!selfRenderedDisclosureShown(binding.adLabelView) || !selfRenderedDisclosureShown(binding.advertiserInfoView)) {
        return QORNativeAdRegistrationError::disclosureViewInvalid;
    }
    // An empty text to look for is never found: an ad without a label cannot be shown this way.
    const auto shows = [](const std::shared_ptr<View>& view, const std::string& expected) {
        // The expected text may be part of a longer one: "Ad" is found in "Sponsored Ad". Upper
        // and lower case must match, so "ad" would not do.
        return !expected.empty() && disclosureText(view.get()).find(expected) != std::string::npos;
    };
    if (!shows(binding.adLabelView, nativeData.adLabel) || !shows(binding.advertiserInfoView, advertiser)) {
        return QORNativeAdRegistrationError::disclosureViewInvalid;
    }
    return std::nullopt;
}

// ---- Registration -------------------------------------------------------------------------------------------------

QORSelfRenderedNativeAd::RegistrationResult QORSelfRenderedNativeAd::registerBinding(
    const QORNativeAdViewBinding& binding, std::weak_ptr<QORNativeAdViewDelegate> delegate,
    const QORExposureConfig& exposureConfig) {
    if (isDestroyed_) return std::unexpected(QORNativeAdRegistrationError::destroyed);
    // The new binding is checked before the old registration is taken down, so a refused one
    // leaves the earlier registration running.
    if (const auto failure = validateBinding(binding, nativeData())) return std::unexpected(*failure);

    tearDownRegistration();
    binding_ = binding;
    // The resolver combines the host's settings with the ad's strategy decision and gets null when
    // the ad has none.
    const QORExposureConfig effective = QORDisplayPolicyResolver::exposureConfig(
        exposureConfig, displayModel_.strategyDecision ? &*displayModel_.strategyDecision : nullptr);

    // When the ad is registered again, only the delegate is changed. Keeping the coordinator also
    // keeps its deduplicator and throttle, so moving the ad to new views does not begin its event
    // history afresh.
    if (eventBridge_ && eventCoordinator_) {
        eventBridge_->setDelegate(std::move(delegate));
    } else {
        eventBridge_ = std::make_shared<QORAdEventBridge>(reporter_, selfRenderedContext("selfRenderedNativeAd"),
                                                          std::move(delegate), QORAdType::native);
        eventCoordinator_ = std::make_shared<QORAdEventCoordinator>(
            eventBridge_, effective, std::make_shared<QOREventDeduplicator>(), std::make_shared<QORActionThrottle>(0.5),
            selfRenderedContext("selfRenderedNativeAd"), QORAdType::native);
        eventCoordinator_->onBind(displayModel_);
    }

    // This comes before recognizers and tracker are set up, so if it fails, the call returns
    // without starting either.
    if (!eventCoordinator_->attachOpenMeasurement(binding.exposureView, displayModel_)) {
        return std::unexpected(QORNativeAdRegistrationError::openMeasurementUnavailable);
    }
    installTapRecognizers(binding);
    startExposureMachinery(binding, effective);

    // The flag belongs to the ad and is not cleared on unregistering, so the render is told once
    // even if the ad is registered several times.
    if (!didNotifyRender_) {
        didNotifyRender_ = true;
        eventBridge_->onRenderSucceeded(displayModel_);
    }
    return {};
}

void QORSelfRenderedNativeAd::installTapRecognizers(const QORNativeAdViewBinding& binding) {
    // Made at the first registration and kept from then on. It could not be made in the
    // constructor, where weak_from_this does not yet refer to an owner.
    if (!touchFilter_) touchFilter_ = std::make_shared<TouchFilter>(weak_from_this());
    const auto listed = [](const std::vector<std::shared_ptr<View>>& views, const std::shared_ptr<View>& view) {
        return std::ranges::find(views, view) != views.end();
    };
    // Keeps a view that is listed twice from getting two recognizers, which would turn one tap
    // into two. With {card, card} the second entry is skipped.
    std::vector<std::shared_ptr<View>> seen;
    for (const auto& view : binding.clickableViews) {
        if (listed(seen, view)) continue;
        seen.push_back(view);
        // Disclosure views and those the host excluded get no recognizer, even if they are also
        // listed as clickable.
        if (listed(binding.nonClickableViews, view) || view == binding.adLabelView ||
            view == binding.advertiserInfoView) {
            continue;
        }
        // The action owns the filter, so the recognizer's delegate outlives every question it asks.
        auto recognizer = std::make_shared<TapGestureRecognizer>(
            [filter = touchFilter_](GestureRecognizer& tapped) { filter->tap(tapped); });
        recognizer->setDelegate(touchFilter_.get());
        // Touches still reach the host's own controls inside the view while the recognizer watches
        // them.
        recognizer->setCancelsTouchesInView(false);
        view->setUserInteractionEnabled(true);
        view->addGestureRecognizer(recognizer);
        // The list is what tearDown later uses to take the recognizers off the host's views.
        registeredGestures_.push_back(std::move(recognizer));
    }
}

// Builds the tracker and the monitor for this registration, hands both to the coordinator, then
// tells it that the view is attached and visible before anything is started here.
void QORSelfRenderedNativeAd::startExposureMachinery(const QORNativeAdViewBinding& binding,
                                                     const QORExposureConfig& effective) {
    auto calculator = std::make_shared<QORVisibilityCalculator>(binding.exposureView, effective.minimumAlpha);
    // View state is read on the main thread, whichever thread the tracker samples from. The
    // exposure callback holds the ad weakly because the ad owns the tracker.
    auto tracker = std::make_shared<QORExposureTracker>(
        effective, std::make_shared<QORExposureObserver>(),
        [calculator] { return runOnMainSync([&] { return calculator->snapshot(); }); },
        [weak = weak_from_this()] {
            if (const auto ad = weak.lock()) ad->handleExposure();
        });
    // The coordinator is given this monitor below, so the callback refers back to it weakly to
    // avoid two objects keeping each other alive.
    auto monitor = std::make_shared<QORDisplayLifecycleMonitor>(
        std::make_shared<QORAppVisibilityObserver>(),
        [weak = std::weak_ptr<QORAdEventCoordinator>(eventCoordinator_)](bool active) {
            if (const auto coordinator = weak.lock()) coordinator->onLifecycleActiveChanged(active);
        });
    // Stored before anything starts, because handleExposure needs the member to begin a new
    // measurement.
    exposureTracker_ = tracker;
    lifecycleMonitor_ = monitor;
    eventCoordinator_->attach(tracker, monitor);
    eventCoordinator_->onViewAttachmentChanged(true);
    eventCoordinator_->onHostVisibilityChanged(true);
    monitor->start();
    // Starts only if the steps above have not already set the tracker running. With autoStart off,
    // resume is the way to begin.
    if (effective.autoStart && !tracker->isRunning()) tracker->start();
}

// Empties the members before anything is stopped, so the ad already counts as unregistered while
// tearDown works on what was taken out.
QORSelfRenderedNativeAd::Registration QORSelfRenderedNativeAd::takeRegistration() {
    Registration taken{.binding = std::move(binding_),
                       .gestures = std::move(registeredGestures_),
                       .tracker = std::move(exposureTracker_),
                       .monitor = std::move(lifecycleMonitor_)};
    // A moved-from optional still counts as holding a value, so it is reset by hand. Otherwise the
    // checks for a missing binding would let taps and resume through on an emptied one.
    binding_.reset();
    registeredGestures_.clear();
    exposureTracker_.reset();
    lifecycleMonitor_.reset();
    return taken;
}

// Works on its argument alone, so the destructor can use it after the ad is gone. Tracker and
// monitor stop first, so neither goes on measuring while the recognizers are removed.
void QORSelfRenderedNativeAd::tearDown(Registration registration) {
    if (registration.tracker) registration.tracker->stop();
    if (registration.monitor) registration.monitor->stop();
    for (const auto& recognizer : registration.gestures) {
        // A recognizer may no longer have a view, in which case there is nothing to take it from.
        // Its delegate is a plain pointer to the touch filter and is cleared in either case.
        if (View* view = recognizer->view()) view->removeGestureRecognizer(*recognizer);
        recognizer->setDelegate(nullptr);
    }
}

// Ends the measurement session and the registration but keeps coordinator and bridge, so the ad
// can be registered on other views later.
void QORSelfRenderedNativeAd::unregisterForReuse() {
    if (isDestroyed_) return;
    if (eventCoordinator_) eventCoordinator_->openMeasurementController().finish();
    tearDownRegistration();
}

// Final, unlike unregistering: the coordinator is recycled and released with the bridge, and the
// flag makes later calls return early. A second call does nothing.
void QORSelfRenderedNativeAd::destroy() {
    if (isDestroyed_) return;
    tearDownRegistration();
    if (eventCoordinator_) eventCoordinator_->onRecycle(std::nullopt);
    eventCoordinator_.reset();
    eventBridge_.reset();
    isDestroyed_ = true;
}

// ---- Host page and video ------------------------------------------------------------------------------------------

void QORSelfRenderedNativeAd::pause() {
    if (isDestroyed_) return;
    if (eventCoordinator_) eventCoordinator_->onHostVisibilityChanged(false);
    // The tracker is paused and not dropped, so resume can go on with the same one.
    if (exposureTracker_) exposureTracker_->pause();
}

void QORSelfRenderedNativeAd::resume() {
    // Needs a binding, so an ad that was unregistered is not reported as visible again when its
    // page returns.
    if (isDestroyed_ || !binding_) return;
    if (eventCoordinator_) eventCoordinator_->onHostVisibilityChanged(true);
    if (exposureTracker_) {
        exposureTracker_->resume();
        // This start does not look at autoStart, so a host that turned it off begins measuring by
        // calling resume.
        if (!exposureTracker_->isRunning()) exposureTracker_->start();
    }
}

bool QORSelfRenderedNativeAd::notifyVideoStarted() { return notifyVideoEvent(QORVideoEvent::start); }

bool QORSelfRenderedNativeAd::notifyVideoCompleted() { return notifyVideoEvent(QORVideoEvent::end); }

bool QORSelfRenderedNativeAd::notifyVideoEvent(QORVideoEvent event) {
    // An ad without a video asset has no video events, so the host gets false.
    if (isDestroyed_ || !displayModel_.videoAsset) return false;
    if (eventCoordinator_) {
        // A video whose length is unknown is passed on with a duration of 0.
        eventCoordinator_->forwardVideoEventToOpenMeasurement(event, displayModel_.videoAsset->duration.value_or(0));
    }
    // The result is the bridge's answer. Before the first registration there is no bridge and the
    // event counts as not reported.
    return eventBridge_ && eventBridge_->reportVideoEvent(displayModel_, event);
}

// ---- Exposure and taps --------------------------------------------------------------------------------------------

void QORSelfRenderedNativeAd::handleExposure() {
    if (isDestroyed_ || !binding_) return;
    // An empty result means that the binding still holds, so this branch is the good case: the
    // display is reported and the tracker is not started again.
    if (!validateBinding(*binding_, nativeData())) {
        if (eventCoordinator_) eventCoordinator_->onDisplay(displayModel_);
        return;
    }
    // The disclosure was not shown when the time was reached: measure again from zero.
    if (!exposureTracker_) return;
    exposureTracker_->reset();
    if (!exposureTracker_->isRunning()) exposureTracker_->start();
}

// Refuses touches on excluded or disclosure views even when they lie inside a clickable one. On a
// clickable card, a touch on the ad label is refused while one beside it is accepted.
bool QORSelfRenderedNativeAd::gestureRecognizerShouldReceive(GestureRecognizer&, const platform::ui::Touch& touch) {
    if (isDestroyed_ || !binding_ || touch.view() == nullptr) return false;
    const View& touched = *touch.view();
    // Asks whether the touched view lies inside the listed one, so a touch on a child of an
    // excluded view is refused as well.
    const auto within = [&touched](const std::shared_ptr<View>& view) { return view && touched.isDescendant(*view); };
    if (std::ranges::any_of(binding_->nonClickableViews, within)) return false;
    return !within(binding_->adLabelView) && !within(binding_->advertiserInfoView);
}

void QORSelfRenderedNativeAd::handleTap(GestureRecognizer& recognizer) {
    // A recognizer can call its action in other states too; only a completed tap may count as a
    // click.
    if (recognizer.state() != platform::ui::GestureState::ended) return;
    // Here a returned error drops the tap, so a click needs the disclosure to be showing at that
    // moment and not just at registration.
    if (isDestroyed_ || !binding_ || validateBinding(*binding_, nativeData())) return;
    // The point is measured in the exposure view, whichever clickable view was tapped, so clicks
    // on different views share one coordinate system.
    const platform::ui::Point point = recognizer.location(binding_->exposureView.get());
    (void)actionHandler_.handleClick(displayModel_, point, QORAdClickSource::mainAsset, eventCoordinator_);
}

}  // namespace qor
