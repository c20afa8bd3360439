/*
 * Carries a click from the sink's permission to the reported outcome. handleClick asks the sink,
 * then gives both URLs and a completion to the deep link handler. The completion runs
 * reportOutcome, which sends the tracking event first, if there is one, and then the deep-link
 * result. The returned result and the reported one can differ, since the first may be given before
 * the system has answered.
 */
#include "qor/display/QORAdActionHandler.h"

#include <string>
#include <utility>

#include "qor/diagnostics/QORLogger.h"
#include "qor/display/QORSystemURLOpener.h"
#include "qor/platform/text/Text.h"

namespace qor {
namespace {

constexpr std::int64_t kDownloadActionType = 3;

// Ignores case and outer spaces, so "app.APK" counts. Only the end of the whole text is tested:
// "app.apk?v=1" does not count.
bool endsWithApk(const std::string& url) {
    const std::string lower = platform::text::lowercased(platform::text::trimmedView(url));
    return lower.ends_with(".apk");
}

void reportOutcome(const QORActionResult& result, const QORAdDisplayModel& model, QORAdEventSink& sink) {
    // Tracking is an optional extra interface of the sink; one without it skips this block and
    // still gets the calls below.
    if (auto* tracking = dynamic_cast<QORActionTrackingEventSink*>(&sink)) {
        if (const auto event = QORAdActionHandler::actionTrackingEvent(result, model.action)) {
            tracking->onActionTrackingEvent(model, *event);
        }
    }
    switch (result.kind()) {
        case QORActionResult::Kind::deepLinkOpened: sink.onDeeplinkResult(model, true); break;
        case QORActionResult::Kind::fallbackOpened:
        case QORActionResult::Kind::deepLinkFailedFallbackOpened: sink.onDeeplinkResult(model, false); break;
        case QORActionResult::Kind::failed:
            sink.onDeeplinkResult(model, false);
            // The dereference is valid because error() is non-null exactly for the kind `failed`.
            sink.onActionFailed(model, *result.error());
            break;
        case QORActionResult::Kind::ignored: break;
    }
}

}  // namespace

QORAdActionHandler QORAdActionHandler::makeForShownAd() {
    return QORAdActionHandler{QORDeepLinkHandler(std::make_shared<QORSystemURLOpener>()),
                              QORRequestContext::make(QORErrorModule::sdk, "adAction")};
}

std::optional<QORTrackingEvent> QORAdActionHandler::actionTrackingEvent(const QORActionResult& result,
                                                                        const QORActionModel& action) {
    switch (result.kind()) {
        case QORActionResult::Kind::deepLinkOpened: return QORTrackingEvent::open;
        case QORActionResult::Kind::fallbackOpened:
        case QORActionResult::Kind::deepLinkFailedFallbackOpened:
            if (action.actionType == kDownloadActionType) return QORTrackingEvent::download;
            // A missing type and 0 are treated alike. Another type, such as 1, rules out a
            // download even for an ".apk" URL.
            if (action.actionType.value_or(0) == 0 && endsWithApk(action.clickURL)) return QORTrackingEvent::download;
            return std::nullopt;
        default: return std::nullopt;
    }
}

QORActionResult QORAdActionHandler::handleClick(const QORAdDisplayModel& model,
                                                std::optional<platform::ui::Point> point, QORAdClickSource source,
                                                std::shared_ptr<QORAdEventSink> eventSink) const {
    QORLogger::shared().log(QORLogLevel::debug,
                            "ad click source=" + std::string(toString(source)) + " bid=" + model.bidId,
                            QORErrorModule::sdk, "adAction");
    // Asked before anything is opened. A refusal ends the click here, and the sink hears no
    // outcome for it.
    if (eventSink && !eventSink->onClick(model, point)) return QORActionResult::ignored(kThrottledReason);

    QORDeepLinkHandler::Completion report;
    if (eventSink) {
        // Holds a copy of the model and shares the sink, because it may run after this call has
        // returned and the caller's objects are gone. It does not capture the handler, which may
        // be a temporary. After the move `eventSink` is empty and must not be used below.
        report = [model, sink = std::move(eventSink)](const QORActionResult& result) {
            reportOutcome(result, model, *sink);
        };
    }
    return deepLinkHandler.open(model.action.deeplinkURL, model.action.clickURL, requestContext, std::move(report));
}

}  // namespace qor
