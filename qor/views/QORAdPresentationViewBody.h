// Internal: the bodies of QORAdPresentationView, for the file of each view that instantiates it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAppVisibilityObserver.h"
#include "qor/display/QORDisplayLifecycleController.h"
#include "qor/display/QORDisplayLifecycleMonitor.h"
#include "qor/display/QORExposureObserver.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/display/QORVisibilityCalculator.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/url/URL.h"
#include "qor/strategy/QORAdLoadDecision.h"
#include "qor/strategy/QORDisplayPolicyResolver.h"
#include "qor/util/QORMainThread.h"
#include "qor/views/QORAdPresentationView.h"

namespace qor {

// What a view's binding or media fail with: a request error of the SDK module.
inline QORError viewRequestError(QORErrorCode code, const char* operation, const char* user, const char* debug) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = operation;
    return QORError(code, std::move(context), std::string(user), std::string(debug), QORErrorDomain::request,
                    QORErrorLevel::error, QORErrorStage::request);
}

// Only web videos are played; any other scheme counts as a URL that does not parse. Blanks around the text are no
// part of it.
inline std::optional<platform::URL> playableVideoURL(std::string_view text) {
    auto url = platform::URL::parse(platform::text::trimmedView(text));
    if (!url) return std::nullopt;
    const std::string scheme = platform::text::lowercased(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    return url;
}

template <class D, class C, class B, class V>
QORAdPresentationView<D, C, B, V>::QORAdPresentationView(const platform::ui::Rect& frame) : V(frame) {}

template <class D, class C, class B, class V>
QORAdPresentationView<D, C, B, V>::~QORAdPresentationView() {
    for (auto& recognizer : this->gestureRecognizers()) recognizer->setDelegate(nullptr);
}

template <class D, class C, class B, class V>
std::weak_ptr<D> QORAdPresentationView<D, C, B, V>::weakSelf() {
    return std::static_pointer_cast<D>(this->sharedFromThis());
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::addTapRecognizer(platform::ui::GestureRecognizer::Action onTap) {
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>(std::move(onTap));
    tap->setDelegate(this);
    this->addGestureRecognizer(std::move(tap));
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::setHostPageVisible(bool visible) {
    hostPageVisible_ = visible;
    if (lifecycleController_) lifecycleController_->setHostVisible(visible);
    if (reportCoordinator_) reportCoordinator_->onHostVisibilityChanged(visible);
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::didMoveToWindow() {
    V::didMoveToWindow();
    const bool attached = this->window() != nullptr;
    if (lifecycleController_) lifecycleController_->setAttachedToWindow(attached);
    if (reportCoordinator_) reportCoordinator_->onViewAttachmentChanged(attached);
    windowAttachmentChanged(attached);
}

template <class D, class C, class B, class V>
bool QORAdPresentationView<D, C, B, V>::gestureRecognizerShouldReceive(platform::ui::GestureRecognizer&,
                                                                       const platform::ui::Touch& touch) {
    return touchOutsideControls(touch, this);
}

template <class D, class C, class B, class V>
bool QORAdPresentationView<D, C, B, V>::touchOutsideControls(const platform::ui::Touch& touch,
                                                             const platform::ui::View* root,
                                                             const platform::ui::View* allowed) {
    for (const platform::ui::View* view = touch.view(); view != nullptr; view = view->superview()) {
        if (view == root) return true;
        if (view != allowed && dynamic_cast<const platform::ui::Control*>(view) != nullptr) return false;
    }
    return true;
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::lifecycleActiveChanged(bool active) {
    lifecycleActiveForExposure_ = active;
    if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(active && mediaReadyForExposure_);
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::playbackActiveChanged(bool) {}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::adoptBinding(const QORAdDisplayModel& model, std::shared_ptr<B> bridge,
                                                     std::optional<QORAdActionHandler> actionHandler,
                                                     const QORExposureConfig& exposureConfig) {
    const auto& decision = model.strategyDecision;
    exposureConfig_ = QORDisplayPolicyResolver::exposureConfig(exposureConfig, decision ? &*decision : nullptr);
    eventBridge_ = std::move(bridge);
    actionHandler_ = std::move(actionHandler);
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::makeExposureTracker(std::weak_ptr<platform::ui::View> measured,
                                                            std::function<void()> onExposure) {
    auto calculator = std::make_shared<QORVisibilityCalculator>(std::move(measured), exposureConfig_.minimumAlpha);
    exposureTracker_ = std::make_shared<QORExposureTracker>(
        exposureConfig_, std::make_shared<QORExposureObserver>(),
        [calculator] { return runOnMainSync([&] { return calculator->snapshot(); }); }, std::move(onExposure));
}

template <class D, class C, class B, class V>
std::function<void(bool)> QORAdPresentationView<D, C, B, V>::lifecycleListener() {
    return [weak = std::weak_ptr<QORAdPresentationView>(weakSelf())](bool on) {
        if (const auto view = weak.lock()) view->lifecycleActiveChanged(on);
    };
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::startLifecycleController() {
    lifecycleController_ = std::make_shared<QORDisplayLifecycleController>(std::make_shared<QORAppVisibilityObserver>(),
                                                                           lifecycleListener());
    lifecycleController_->start(this->window() != nullptr, true);
    attachMeasuring(lifecycleController_->monitor());
    reportCoordinator_->onViewAttachmentChanged(this->window() != nullptr);
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::makeLifecycleMonitor() {
    lifecycleMonitor_ =
        std::make_shared<QORDisplayLifecycleMonitor>(std::make_shared<QORAppVisibilityObserver>(), lifecycleListener());
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::attachMeasuring(std::shared_ptr<QORDisplayLifecycleMonitor> monitor) {
    if constexpr (requires(C& coordinator, std::function<void(bool)> onPlayback) {
                      coordinator.attach(exposureTracker_, monitor, onPlayback);
                  }) {
        const std::weak_ptr<QORAdPresentationView> weak = weakSelf();
        reportCoordinator_->attach(exposureTracker_, std::move(monitor), [weak](bool on) {
            if (const auto view = weak.lock()) view->playbackActiveChanged(on);
        });
    } else {
        reportCoordinator_->attach(exposureTracker_, std::move(monitor));
    }
}

template <class D, class C, class B, class V>
bool QORAdPresentationView<D, C, B, V>::startExposureOnceMediaReady(bool startTracker) {
    if (!mediaReadyForExposure_) {
        pendingExposureStart_ = true;
        return false;
    }
    pendingExposureStart_ = false;
    if (reportCoordinator_) reportCoordinator_->onLifecycleActiveChanged(lifecycleActiveForExposure_);
    if (startTracker && exposureTracker_ && !exposureTracker_->isRunning()) exposureTracker_->start();
    return true;
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::routeClick(const QORAdDisplayModel& model,
                                                   std::optional<platform::ui::Point> point, QORAdClickSource source) {
    if (!actionHandler_) return;
    std::shared_ptr<QORAdEventSink> sink = reportCoordinator_;
    if (!sink) sink = eventBridge_;
    const QORAdDisplayModel clicked = model;
    const QORAdActionHandler handler = *actionHandler_;
    (void)handler.handleClick(clicked, point, source, std::move(sink));
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::stopMeasuring() {
    if (exposureTracker_) exposureTracker_->stop();
    if (lifecycleController_) lifecycleController_->stop();
    if (lifecycleMonitor_) lifecycleMonitor_->stop();
}

template <class D, class C, class B, class V>
void QORAdPresentationView<D, C, B, V>::dropBinding() {
    eventBridge_.reset();
    reportCoordinator_.reset();
    actionHandler_.reset();
    exposureTracker_.reset();
    lifecycleController_.reset();
    lifecycleMonitor_.reset();
    mediaReadyForExposure_ = true;
    pendingExposureStart_ = false;
    lifecycleActiveForExposure_ = false;
}

}  // namespace qor
