// Public: the host's rewarded callbacks, and the bridge that tells them.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "qor/base/EnumNames.h"
#include "qor/display/QORFormatEventBridge.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/formats/rewarded/QORRewardedVideoDisplayModel.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

class QORSdk;

// Why a rewarded presentation ended.
enum class QORRewardedVideoFinishReason { closedByUser, skipped, autoClosed, dismissed, failed };

template <>
struct EnumNames<QORRewardedVideoFinishReason> {
    static constexpr std::array<EnumName<QORRewardedVideoFinishReason>, 5> table{{
        {QORRewardedVideoFinishReason::closedByUser, "closedByUser"},
        {QORRewardedVideoFinishReason::skipped, "skipped"},
        {QORRewardedVideoFinishReason::autoClosed, "autoClosed"},
        {QORRewardedVideoFinishReason::dismissed, "dismissed"},
        {QORRewardedVideoFinishReason::failed, "failed"},
    }};
};

// The host's rewarded callbacks, on the main thread; every one does nothing unless overridden. Held weakly.
class QORRewardedVideoAdDelegate {
public:
    virtual ~QORRewardedVideoAdDelegate() = default;

    virtual void rewardedVideoDidCache(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidShow(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidExpose(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidClick(const QORRewardedVideoDisplayModel&, std::optional<platform::ui::Point>) {}
    virtual void rewardedVideoDidStart(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidComplete(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidSkip(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidEarnReward(const QORRewardedVideoDisplayModel&, const QORRewardedInfo&) {}
    virtual void rewardedVideoDidClose(const QORRewardedVideoDisplayModel&) {}
    virtual void rewardedVideoDidFinish(const QORRewardedVideoDisplayModel&, QORRewardedVideoFinishReason) {}
    virtual void rewardedVideoDidFailAction(const QORRewardedVideoDisplayModel&, const QORError&) {}
    virtual void rewardedVideoDidFailPlayback(const QORRewardedVideoDisplayModel&, const QORError&) {}
};

// Where a rewarded presentation hands its reward and its end.
class QORRewardedVideoEventSink {
public:
    virtual ~QORRewardedVideoEventSink() = default;
    virtual bool onRewardEarned(const QORRewardedVideoDisplayModel& model) = 0;
    virtual bool onFinish(const QORRewardedVideoDisplayModel& model, QORRewardedVideoFinishReason reason) = 0;
};

// A video reporter that also reports rewards. The form with a context drops it unless overridden.
class QORRewardedVideoReporter : public QORVideoReporter {
public:
    virtual void reportRewardEarned(const Bid& bid) = 0;
    virtual void reportRewardEarned(const Bid& bid, const QORAdReportContext& context) {
        (void)context;
        reportRewardEarned(bid);
    }
};

// The SDK object in the rewarded reporter's role: every report goes to it unchanged, action-tracking events too.
class QORSdkRewardedVideoReporter final : public QORRewardedVideoReporter, public QORActionTrackingReporter {
public:
    explicit QORSdkRewardedVideoReporter(std::shared_ptr<QORSdk> sdk) : sdk_(std::move(sdk)) {}

    void reportExposure(const Bid& bid) override;
    void reportExposure(const Bid& bid, const QORAdReportContext& context) override;
    void reportClick(const Bid& bid, std::optional<platform::ui::Point> point) override;
    void reportClick(const Bid& bid, const QORAdReportContext& context,
                     std::optional<platform::ui::Point> point) override;
    void reportClose(const Bid& bid) override;
    void reportClose(const Bid& bid, const QORAdReportContext& context) override;
    void reportDeeplinkResult(const Bid& bid, bool success) override;
    void reportDeeplinkResult(const Bid& bid, const QORAdReportContext& context, bool success) override;
    void reportVideoEvent(const Bid& bid, QORVideoEvent event) override;
    void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) override;
    void reportRewardEarned(const Bid& bid) override;
    void reportRewardEarned(const Bid& bid, const QORAdReportContext& context) override;
    void reportActionTrackingEvent(const Bid& bid, const QORAdReportContext& context, QORTrackingEvent event) override;

private:
    const std::shared_ptr<QORSdk> sdk_;
};

// One rewarded presentation's glue to the outside: accepted events become reports, and the host delegate hears
// them. It decides nothing, the reward included: the report coordinator decided each event once, and what the
// bridge is told twice it tells twice. Main thread.
class QORRewardedVideoEventBridge final
    : public QORFormatEventBridge<QORRewardedVideoReporter, QORRewardedVideoAdDelegate>,
      public QORVideoEventSink,
      public QORRewardedVideoEventSink {
public:
    QORRewardedVideoEventBridge(std::shared_ptr<QORRewardedVideoReporter> reporter, QORRequestContext requestContext,
                                QORWeakDelegate<QORRewardedVideoAdDelegate> delegate)
        : QORFormatEventBridge(std::move(reporter), std::move(requestContext), std::move(delegate),
                               QORAdType::rewardedVideo) {}

    // Diagnostics only: trace, recorder, warning.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override {
        recordActionFailure(model, error, "rewarded", "rewardedVideoBridge");
    }

    // Trace (while tracing), then report.
    bool onVideoStart(const QORVideoAdData& data) override;
    bool onVideoEnd(const QORVideoAdData& data) override;
    bool onVideoSkip(const QORVideoAdData& data) override;

    // A reward decided elsewhere: delivered with its report.
    bool onRewardEarned(const QORRewardedVideoDisplayModel& model) override;
    // True also without a delegate.
    bool onFinish(const QORRewardedVideoDisplayModel& model, QORRewardedVideoFinishReason reason) override;
    // Trace (while tracing), the host's didEarnReward, and the report when `reportEnabled`.
    void deliverReward(const QORRewardedVideoDisplayModel& model, bool reportEnabled);

    void notifyShow(const QORRewardedVideoDisplayModel& model);
    void notifyVideoCached(const QORRewardedVideoDisplayModel& model);
    void notifyExpose(const QORRewardedVideoDisplayModel& model);
    void notifyClick(const QORRewardedVideoDisplayModel& model, std::optional<platform::ui::Point> point);
    void notifyVideoStart(const QORRewardedVideoDisplayModel& model);
    void notifyVideoComplete(const QORRewardedVideoDisplayModel& model);
    void notifyVideoSkip(const QORRewardedVideoDisplayModel& model);
    void notifyClose(const QORRewardedVideoDisplayModel& model);
    void notifyActionFailure(const QORRewardedVideoDisplayModel& model, const QORError& error);
    void notifyPlaybackFailure(const QORRewardedVideoDisplayModel& model, const QORError& error);
};

}  // namespace qor
