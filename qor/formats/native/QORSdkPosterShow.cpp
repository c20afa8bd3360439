// The SDK object's poster show path. It lives with the native format because the SDK object knows formats only by
// name.
#include <memory>
#include <string>
#include <utility>

#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORTraceGenerator.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORAdActionHandler.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORDeepLinkHandler.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/formats/native/QORPosterAdDelegate.h"
#include "qor/formats/native/QORPosterAdView.h"
#include "qor/formats/native/QORPosterNativeDelegateAdapter.h"
#include "qor/platform/runtime/Clock.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/View.h"
#include "qor/util/QORMainThread.h"

namespace qor {

namespace {

// Builds the error the host gets for a poster without a picture. The impression id goes in as
// request id and the bid id as trace id, the same pairing that showPosterAd gives its report
// context, so a refusal can be matched with the ad's other records.
QORError posterEmptyImageError(const QORAdDisplayModel& model) {
    QORErrorContext context;
    context.module = QORErrorModule::sdk;
    context.operation = "showPosterAd";
    context.requestId = model.impId;
    context.traceId = model.bidId;
    return QORError(QORErrorCode::invalidResponseFormat, std::move(context), std::string("响应结构异常"),
                    std::string("poster image is empty"), QORErrorDomain::request, QORErrorLevel::error,
                    QORErrorStage::request);
}

}  // namespace

// Refuses a poster without a picture, or else builds the chain from view to bridge to adapter to
// host delegate and binds it.
std::shared_ptr<QORPosterAdView> QORSdk::showPosterAd(const QORAdDisplayModel& model, platform::ui::View& container,
                                                      std::weak_ptr<QORPosterAdDelegate> delegate,
                                                      const QORExposureConfig& exposureConfig) {
    // The return type is spelled out because one path returns nullptr and the other a shared
    // pointer, from which the lambda could not deduce a single type.
    return runShowOnMain([&]() -> std::shared_ptr<QORPosterAdView> {
        const QORWeakDelegate<QORPosterAdDelegate> host(std::move(delegate));
        // Trimming makes an address of blanks and line breaks count as missing. The check comes
        // before the view is made, so a refused poster leaves the container as it was.
        if (platform::text::trimmed(model.nativeData.mainImageURL).empty()) {
            if (const auto held = host.forEvent("posterAdDidFailAction", model.bidId)) {
                held->posterAd(model, posterEmptyImageError(model));
            }
            // A host without a live delegate learns of the refusal from this null result alone.
            return nullptr;
        }
        auto adapter = std::make_shared<QORPosterNativeDelegateAdapter>(host);
        // One reading of the clock serves both contexts below, so their start times are equal.
        const platform::Date now = platform::Clock::current()->now();
        // The poster's reports carry the ad's own ids.
        QORRequestContext context{.module = QORErrorModule::sdk,
                                  .operation = "showPosterAd",
                                  .traceId = model.bidId,
                                  .requestId = model.impId,
                                  .startTime = now};
        auto bridge =
            std::make_shared<QORAdEventBridge>(shared_from_this(), std::move(context), adapter, QORAdType::poster);

        auto view = std::make_shared<QORPosterAdView>(container.bounds());
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        container.addSubview(view);
        // All four edges are fixed, so a poster fills its container, unlike the native view, whose
        // bottom is only bounded. A container of 375 by 667 gives a poster of that same size.
        platform::ui::LayoutConstraint::activate({
            view->topAnchor().equalTo(container.topAnchor()),
            view->leadingAnchor().equalTo(container.leadingAnchor()),
            view->trailingAnchor().equalTo(container.trailingAnchor()),
            view->bottomAnchor().equalTo(container.bottomAnchor()),
        });

        // Actions get freshly made trace and request ids, while the reports above carry the ad's
        // own.
        QORAdActionHandler actionHandler{QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()),
                                         QORRequestContext{.module = QORErrorModule::sdk,
                                                           .operation = "adAction",
                                                           .traceId = QORTraceGenerator::makeTraceId(),
                                                           .requestId = QORTraceGenerator::makeRequestId(),
                                                           .startTime = now}};
        // The view takes over the adapter here. Until then the local pointer is what keeps it
        // alive, since the bridge's hold on it is weak.
        view->bind(model, std::move(bridge), std::move(actionHandler), std::move(adapter), exposureConfig);
        return view;
    });
}

}  // namespace qor
