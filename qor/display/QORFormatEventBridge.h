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
#include "qor/reporting/QORAdReportContext.h"
#include "qor/reporting/QORVideoEvent.h"

namespace qor {

// The bridges' diagnostics, kept out of the header: a failed click action traced while tracing is on, recorded and
// logged as a warning ("<what> action failed"); a video milestone traced while tracing is on (an end also counts
// a completion then).
void recordBridgeActionFailure(const QORRequestContext& context, QORAdType adType, const QORAdDisplayModel& model,
                               const QORError& error, const char* what, const char* operation);
void traceVideoMilestone(const QORRequestContext& context, QORAdType adType, const std::string& bidId,
                         QORVideoEvent event, QORAdTraceStage stage, const char* detail);

// What every format's event bridge does alike: the display events its report coordinator let through become
// reports with a report context of the format's ad type, and the host's delegate, held weakly, is told through
// `tell`. It decides nothing. `Reporter` is the format's reporter, `Delegate` the host's delegate. Main thread.
template <class Reporter, class Delegate>
class QORFormatEventBridge : public QORAdEventSink, public QORActionTrackingEventSink {
public:
    std::shared_ptr<Delegate> delegate() const { return delegate_.peek(); }
    void setDelegate(QORWeakDelegate<Delegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<Reporter>& reporter() const { return reporter_; }
    const QORRequestContext& requestContext() const { return requestContext_; }
    QORAdType adType() const { return adType_; }

    // Report only; always true.
    bool onDisplay(const QORAdDisplayModel& model) override {
        reporter_->reportExposure(model.rawBid, reportContext(model));
        return true;
    }
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override {
        reporter_->reportClick(model.rawBid, reportContext(model), point);
        return true;
    }
    bool onClose(const QORAdDisplayModel& model) override {
        reporter_->reportClose(model.rawBid, reportContext(model));
        return true;
    }
    void onDeeplinkResult(const QORAdDisplayModel& model, bool success) override {
        reporter_->reportDeeplinkResult(model.rawBid, reportContext(model), success);
    }
    // Passed on when the reporter takes action-tracking events; false otherwise.
    bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) override {
        auto* const tracking = dynamic_cast<QORActionTrackingReporter*>(reporter_.get());
        if (tracking == nullptr) return false;
        tracking->reportActionTrackingEvent(model.rawBid, reportContext(model), event);
        return true;
    }
    // A playback event reported unchanged; always true.
    template <class Video>
    bool onVideoTrackingEvent(const Video& ad, QORVideoEvent event) {
        reporter_->reportVideoEvent(ad.rawBid, reportContext(ad.displayModel), event);
        return true;
    }

    QORAdReportContext reportContext(const QORAdDisplayModel& model) const { return model.reportContext(adType_); }

protected:
    QORFormatEventBridge(std::shared_ptr<Reporter> reporter, QORRequestContext requestContext,
                         QORWeakDelegate<Delegate> delegate, QORAdType adType)
        : reporter_(std::move(reporter)),
          requestContext_(std::move(requestContext)),
          adType_(adType),
          delegate_(std::move(delegate)) {}
    ~QORFormatEventBridge() override = default;

    // Calls `call` with the delegate when it is still there.
    template <class Call>
    void tell(const char* event, const std::string& bidId, Call&& call) const {
        if (const auto delegate = delegate_.forEvent(event, bidId)) std::forward<Call>(call)(*delegate);
    }
    void recordActionFailure(const QORAdDisplayModel& model, const QORError& error, const char* what,
                             const char* operation) const {
        recordBridgeActionFailure(requestContext_, adType_, model, error, what, operation);
    }
    // Traced, then reported.
    template <class Video>
    void reportVideoMilestone(const Video& ad, QORVideoEvent event, QORAdTraceStage stage, const char* detail) {
        traceVideoMilestone(requestContext_, adType_, ad.bidId, event, stage, detail);
        (void)onVideoTrackingEvent(ad, event);
    }

    const std::shared_ptr<Reporter> reporter_;
    const QORRequestContext requestContext_;
    const QORAdType adType_;
    QORWeakDelegate<Delegate> delegate_;
};

}  // namespace qor
