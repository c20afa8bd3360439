#pragma once

#include <memory>
#include <optional>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/QORVideoEvent.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

// One shown video ad's glue to the outside: accepted events become reports (always first) and the host delegate
// hears the ad's life events. It decides nothing; the report coordinator has checked everything. Every report
// context is built for the bridge's ad type. Main thread.
class QORVideoEventBridge final : public QORAdEventSink, public QORActionTrackingEventSink, public QORVideoEventSink {
public:
    QORVideoEventBridge(std::shared_ptr<QORVideoReporter> reporter, QORRequestContext requestContext,
                        QORWeakDelegate<QORVideoAdViewDelegate> delegate, QORAdType adType);

    std::shared_ptr<QORVideoAdViewDelegate> delegate() const { return delegate_.peek(); }
    void setDelegate(QORWeakDelegate<QORVideoAdViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<QORVideoReporter>& reporter() const { return reporter_; }
    QORAdType adType() const { return adType_; }
    const QORRequestContext& requestContext() const { return requestContext_; }

    // Report only; the coordinator tells the delegate.
    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    // Logged only.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;
    // False when the reporter does not take action-tracking events.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    // Report, then delegate.
    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;
    // Report only.
    bool onVideoTrackingEvent(const QORVideoAdData& ad, QORVideoEvent event);

    void notifyVideoCached(const QORVideoAdData& ad);
    void notifyRender(const QORVideoAdData& ad);
    void notifyClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point);
    void notifyClose(const QORVideoAdData& ad);
    void notifyPlaybackFailure(const QORVideoAdData& ad, const QORError& error);
    void notifyActionFailure(const QORVideoAdData& ad, const QORError& error);

    QORAdReportContext reportContext(const QORAdDisplayModel& model) const { return model.reportContext(adType_); }

private:
    void reportVideo(const QORVideoAdData& ad, QORVideoEvent event);

    const std::shared_ptr<QORVideoReporter> reporter_;
    const QORRequestContext requestContext_;
    const QORAdType adType_;
    QORWeakDelegate<QORVideoAdViewDelegate> delegate_;
};

}  // namespace qor
