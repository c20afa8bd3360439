#pragma once

#include <memory>
#include <optional>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORAdReporter.h"
#include "qor/display/QORNativeAdViewDelegate.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/QORVideoEvent.h"

namespace qor {

// The last step between a shown ad and the outside: turns its display events into reports on the reporter
// (always first) and calls on the host's delegate. It decides nothing; the event coordinator has checked the
// events before. Main thread; the reporter and the delegate are called synchronously.
class QORAdEventBridge final : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    // `adTypeOverride`: the ad type written into report contexts (native when absent).
    QORAdEventBridge(std::shared_ptr<QORAdReporter> reporter, QORRequestContext requestContext,
                     QORWeakDelegate<QORNativeAdViewDelegate> delegate = {},
                     std::optional<QORAdType> adTypeOverride = std::nullopt);

    std::shared_ptr<QORNativeAdViewDelegate> delegate() const { return delegate_.peek(); }
    void setDelegate(QORWeakDelegate<QORNativeAdViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const QORRequestContext& requestContext() const { return requestContext_; }
    std::optional<QORAdType> adTypeOverride() const { return adTypeOverride_; }

    // Tells the delegate; reports nothing.
    void onRenderSucceeded(const QORAdDisplayModel& model);

    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override;
    // The close when the report policy may refuse its report: the delegate hears it either way.
    bool onClose(const QORAdDisplayModel& model, bool shouldReport);
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    // Logs a warning and tells the delegate; reports nothing.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;

    // Reports the event unchanged when the reporter reports video; false when it does not.
    bool reportVideoEvent(const QORAdDisplayModel& model, QORVideoEvent event);
    // Reports the event when the reporter takes action-tracking events; false when it does not.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

private:
    QORAdReportContext reportContext(const QORAdDisplayModel& model) const;

    const std::shared_ptr<QORAdReporter> reporter_;
    const QORRequestContext requestContext_;
    const std::optional<QORAdType> adTypeOverride_;
    QORWeakDelegate<QORNativeAdViewDelegate> delegate_;
};

}  // namespace qor
