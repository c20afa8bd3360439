#include "qor/display/QORFormatEventBridge.h"

#include "qor/diagnostics/QORAdTracker.h"
#include "qor/diagnostics/QORLogger.h"

namespace qor {

void recordBridgeActionFailure(const QORRequestContext& context, QORAdType adType, const QORAdDisplayModel& model,
                               const QORError& error, const char* what, const char* operation) {
    QORAdTracker::shared().recordError(context.traceId, context.requestId, adType, model.bidId, error);
    QORLogger::shared().log(QORLogLevel::warning,
                            std::string(what) + " action failed bid=" + model.bidId +
                                " err=" + std::string(toString(error.code)),
                            QORErrorModule::sdk, operation, context);
}

void traceVideoMilestone(const QORRequestContext& context, QORAdType adType, const std::string& bidId,
                         QORVideoEvent event, QORAdTraceStage stage, const char* detail) {
    const std::optional<QORMetricKey> completion =
        event == QORVideoEvent::end ? std::optional(QORMetricKey::videoCompleted) : std::nullopt;
    QORAdTracker::shared().record(context.traceId, context.requestId, adType, bidId, stage, detail, completion);
}

}  // namespace qor
