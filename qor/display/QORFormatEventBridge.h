// Public: what every format's event bridge does alike.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qor/base/QORAdType.h"
#include "qor/diagnostics/QORAdTraceStage.h"
#include "qor/diagnostics/QORRequestContext.h"
#include "qor/diagnostics/QORWeakDelegate.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORAdReporter.h"
#include "qor/reporting/QORVideoEvent.h"

namespace qor {

class QORAdReportContext;

// What every format's event bridge does alike: the display events its report coordinator let through become
// reports with a report context of the format's ad type. It decides nothing. Main thread.
class QORFormatEventBridgeBase : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    const QORRequestContext& requestContext() const { return requestContext_; }
    QORAdType adType() const { return adType_; }

    // Report only; always true.
    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override;
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override;
    // Passed on when the reporter takes action-tracking events; false otherwise.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override;

    QORAdReportContext reportContext(const QORAdDisplayModel& model) const;

protected:
    QORFormatEventBridgeBase(std::shared_ptr<QORAdReporter> reporter, QORRequestContext requestContext,
                             QORAdType adType)
        : adReporter_(std::move(reporter)), requestContext_(std::move(requestContext)), adType_(adType) {}
    ~QORFormatEventBridgeBase() override = default;

    // A failed click action: traced while tracing is on, recorded, and logged as a warning ("<what> action failed").
    void recordActionFailure(const QORAdDisplayModel& model, const QORError& error, const char* what,
                             const char* operation) const;
    // Traced while tracing is on; an end also counts a completion then.
    void traceVideoMilestone(const std::string& bidId, QORVideoEvent event, QORAdTraceStage stage,
                             const char* detail) const;

    const std::shared_ptr<QORAdReporter> adReporter_;
    const QORRequestContext requestContext_;
    const QORAdType adType_;
};

// The bridge with its format's reporter and the host's delegate, held weakly and told through `tell`.
template <class Reporter, class Delegate>
class QORFormatEventBridge : public QORFormatEventBridgeBase {
public:
    std::shared_ptr<Delegate> delegate() const { return delegate_.peek(); }
    void setDelegate(QORWeakDelegate<Delegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<Reporter>& reporter() const { return reporter_; }

    // A playback event reported unchanged; always true.
    template <class Video>
    bool onVideoTrackingEvent(const Video& ad, QORVideoEvent event) {
        reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), event);
        return true;
    }

protected:
    QORFormatEventBridge(std::shared_ptr<Reporter> reporter, QORRequestContext requestContext,
                         QORWeakDelegate<Delegate> delegate, QORAdType adType)
        : QORFormatEventBridgeBase(reporter, std::move(requestContext), adType),
          reporter_(std::move(reporter)),
          delegate_(std::move(delegate)) {}
    ~QORFormatEventBridge() override = default;

    // Calls `call` with the delegate when it is still there.
    template <class Call>
    void tell(const char* event, const std::string& bidId, Call&& call) const {
        if (const auto delegate = delegate_.forEvent(event, bidId)) std::forward<Call>(call)(*delegate);
    }
    // Traced, then reported.
    template <class Video>
    void reportVideoMilestone(const Video& ad, QORVideoEvent event, QORAdTraceStage stage, const char* detail) {
        traceVideoMilestone(ad.bidId, event, stage, detail);
        (void)onVideoTrackingEvent(ad, event);
    }

    const std::shared_ptr<Reporter> reporter_;
    QORWeakDelegate<Delegate> delegate_;
};

}  // namespace qor
