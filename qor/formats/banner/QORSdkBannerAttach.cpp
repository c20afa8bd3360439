// The SDK object's banner show calls: attach, detach and destroy, and the refresh load the attached view uses.
// They live with the banner format because the SDK object knows formats only by name.
#include "qor/formats/banner/QORSdkBannerAttach.h"

#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORAdEventRecorder.h"
#include "qor/diagnostics/QORAdTrace.h"
#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORDeepLinkHandler.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/formats/banner/QORBannerAdLoadResult.h"
#include "qor/formats/banner/QORBannerAdView.h"
#include "qor/formats/banner/QORBannerEventBridge.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/util/QORMainThread.h"

namespace qor {

namespace {

// Stamps an error made during the mapping with the sdk module and the operation attachBannerAd. No
// trace or request id is put into the context, so such an error can't be tied to a single load by
// its ids. An error that the load result brings along doesn't pass through here.
QORError bannerRefreshError(QORErrorCode code, std::string user, std::string debug, QORErrorDomain domain,
                            QORErrorLevel level, QORErrorStage stage) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "attachBannerAd";
    return QORError(code, std::move(context), std::move(user), std::move(debug), domain, level, stage);
}

}  // namespace

void mapBannerRefreshResult(const QORBannerAdLoadResult& result, const QORBannerAdView::RefreshCompletion& completion) {
    // An empty completion ends the mapping before the status is looked at, so the calls below need
    // no check of their own.
    if (!completion) return;
    // There is no default branch. A status without a case here would leave the switch with the
    // completion uncalled, so a new status needs its own case.
    switch (result.status) {
        case QORBannerAdLoadStatus::success:
            // Success alone is not enough: without a model the refresh gets an
            // invalidResponseFormat error, and the empty optional is not dereferenced.
            if (result.bannerData) {
                completion(*result.bannerData);
            } else {
                completion(std::unexpected(bannerRefreshError(
                    QORErrorCode::invalidResponseFormat, "响应结构异常", "banner refresh success without data",
                    QORErrorDomain::request, QORErrorLevel::error, QORErrorStage::request)));
            }
            return;
        case QORBannerAdLoadStatus::noFill:
            // No fill is reported at warning level, and an error stored in the result is not
            // consulted for this status.
            completion(std::unexpected(bannerRefreshError(QORErrorCode::noFill, "无可用广告", "banner refresh no fill",
                                                          QORErrorDomain::request, QORErrorLevel::warning,
                                                          QORErrorStage::request)));
            return;
        // These four statuses share one rule: the result's own error goes through unchanged, so a
        // timeout that carries requestTimeout keeps that code.
        case QORBannerAdLoadStatus::timeout:
        case QORBannerAdLoadStatus::invalidMaterial:
        case QORBannerAdLoadStatus::sdkNotInitialized:
        case QORBannerAdLoadStatus::failed:
            if (result.error) {
                completion(std::unexpected(*result.error));
            } else {
                // Without an error in the result the code is just unknown, and the status survives
                // only in the debug text. A bare timeout gives "banner refresh failed
                // status=timeout".
                completion(std::unexpected(
                    bannerRefreshError(QORErrorCode::unknown, "未知错误",
                                       "banner refresh failed status=" + std::string(toString(result.status)),
                                       QORErrorDomain::unknown, QORErrorLevel::fatal, QORErrorStage::unknown)));
            }
            return;
    }
}

void QORSdk::loadBannerAdForRefresh(const QORBannerAdLoadRequest& request, BannerRefreshCompletion completion) {
    // The completion moves into the callback because the load can finish after this method has
    // returned. It can also finish sooner: before start-up the load fails on the calling thread,
    // and the completion runs before this call returns.
    loadBannerAd(request, [completion = std::move(completion)](const QORBannerAdLoadResult& result) {
        mapBannerRefreshResult(result, completion);
    });
}

std::shared_ptr<QORBannerAdView> QORSdk::attachBannerAd(const QORBannerDisplayModel& model,
                                                        const std::shared_ptr<platform::ui::View>& container,
                                                        std::weak_ptr<QORBannerAdDelegate> delegate,
                                                        const QORExposureConfig& exposureConfig,
                                                        const std::optional<QORBannerRefreshPolicy>& refreshPolicy) {
    // The body captures the arguments by reference and its view is the return value, so it has to
    // finish before this method returns. A caller on another thread therefore waits until the main
    // loop has run it.
    return runShowOnMain([&]() -> std::shared_ptr<QORBannerAdView> {
        const QORBannerAdData& data = model.bannerData;
        // One clock reading serves the render-start record and both contexts, so their times
        // agree.
        const platform::Date now = platform::Clock::current()->now();
        QORAdTracker& tracker = QORAdTracker::shared();
        if (tracker.isEnabled()) {
            // The ids of the ad's own load are passed in, which ties the render start to that
            // load. When no trace comes back only the record is skipped; the attach goes on.
            const auto trace = tracker.ensureTrace(data.traceId, data.requestId, QORAdType::banner, data.bidId);
            if (trace) {
                QORAdEventRecorder::shared().record(
                    trace->record(QORAdTraceStage::renderStart, std::string("attachBannerAd"), now));
            }
        }
        // Events of the shown ad keep the trace and request id it was loaded with, unlike the
        // action context below.
        QORRequestContext context{.module = QORErrorModule::sdk,
                                  .operation = "attachBannerAd",
                                  .traceId = data.traceId,
                                  .requestId = data.requestId,
                                  .startTime = now};
        // shared_from_this() needs the SDK object to be owned by a shared_ptr already; on an
        // object without such an owner it throws.
        auto bridge = std::make_shared<QORBannerEventBridge>(shared_from_this(), std::move(context), delegate);
        auto view = std::make_shared<QORBannerAdView>();

        // The policy is changed on a copy, so the caller's model stays as it was passed in.
        QORBannerDisplayModel bound = model;
        // A policy given to the call wins over the model's as a whole; the two are not merged
        // field by field.
        bound.refreshPolicy = refreshPolicy.value_or(model.refreshPolicy);
        const QORBannerRefreshPolicy effective = bound.refreshPolicy;

        // Actions get a fresh trace and request id here, so they don't share the ids of the ad's
        // load.
        QORRequestContext actionContext{.module = QORErrorModule::sdk,
                                        .operation = "adAction",
                                        .traceId = QORTraceGenerator::makeTraceId(),
                                        .requestId = QORTraceGenerator::makeRequestId(),
                                        .startTime = now};
        QORAdActionHandler actionHandler{QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()),
                                         std::move(actionContext)};

        // The view keeps this loader for later refreshes, so it holds the SDK object weakly and
        // doesn't extend its life. The request and the policy are captured by value because the
        // local model is gone by the time a refresh runs.
        QORBannerAdView::RefreshLoadAction refreshLoader = [weak = weak_from_this(), request = bound.sourceRequest,
                                                            effective](QORBannerAdView::RefreshCompletion completion) {
            const auto sdk = weak.lock();
            // Once the SDK object is gone a refresh ends here, and the completion is not called.
            if (!sdk) return;
            QORBannerAdLoadRequest next = request;
            // loadBannerAd takes the policy from the request, else from the configuration. Without
            // this line a policy given to the attach call would be lost at the first refresh.
            next.refreshPolicy = effective;
            sdk->loadBannerAdForRefresh(next, std::move(completion));
        };

        // Binding comes before attaching, so the view has its model and event bridge when it
        // enters the container and can report the attach.
        view->bind(bound, bridge, std::move(actionHandler), exposureConfig, std::move(refreshLoader));
        view->attach(container);
        return view;
    });
}

void QORSdk::detachBannerAd(const std::shared_ptr<QORBannerAdView>& view) {
    if (!view) return;
    // The queued task holds the view weakly: if its last owner lets go before the main loop turns,
    // there is nothing left to detach. Until that turn the view stays in its container.
    runOnMainAsync([weak = std::weak_ptr<QORBannerAdView>(view)] {
        if (const auto live = weak.lock()) live->detach();
    });
}

void QORSdk::destroyBannerAd(const std::shared_ptr<QORBannerAdView>& view) {
    if (!view) return;
    // Works like the detach above: the caller gets control back at once, and the view counts as
    // destroyed only after the main loop has run the task.
    runOnMainAsync([weak = std::weak_ptr<QORBannerAdView>(view)] {
        if (const auto live = weak.lock()) live->destroy();
    });
}

}  // namespace qor
