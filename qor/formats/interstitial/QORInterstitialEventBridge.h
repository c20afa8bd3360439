// Public: what a host hears of its interstitial, and the bridge that tells it.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "qor/base/EnumNames.h"
#include "qor/display/QORFormatEventBridge.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/formats/interstitial/QORInterstitialDisplayModel.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

// How a shown interstitial ended.
enum class QORInterstitialFinishReason { closedByUser, autoClosed, dismissed, failed };

template <>
struct EnumNames<QORInterstitialFinishReason> {
    static constexpr std::array<EnumName<QORInterstitialFinishReason>, 4> table{{
        {QORInterstitialFinishReason::closedByUser, "closedByUser"},
        {QORInterstitialFinishReason::autoClosed, "autoClosed"},
        {QORInterstitialFinishReason::dismissed, "dismissed"},
        {QORInterstitialFinishReason::failed, "failed"},
    }};
};

// What a host hears of its interstitial; every call has an empty default. Held weakly.
class QORInterstitialAdDelegate {
public:
    virtual ~QORInterstitialAdDelegate() = default;

    virtual void interstitialAdDidShow(const QORInterstitialDisplayModel&) {}
    virtual void interstitialAdDidExpose(const QORInterstitialDisplayModel&) {}
    virtual void interstitialAdDidClick(const QORInterstitialDisplayModel&, std::optional<platform::ui::Point>) {}
    virtual void interstitialAdDidClose(const QORInterstitialDisplayModel&) {}
    virtual void interstitialAdDidFinish(const QORInterstitialDisplayModel&, QORInterstitialFinishReason) {}
    virtual void interstitialAdDidVideoStart(const QORInterstitialDisplayModel&) {}
    virtual void interstitialAdDidVideoComplete(const QORInterstitialDisplayModel&) {}
    virtual void interstitialAdDidVideoSkip(const QORInterstitialDisplayModel&) {}
    virtual void interstitialAdDidFailAction(const QORInterstitialDisplayModel&, const QORError&) {}
    virtual void interstitialAdDidFailPlayback(const QORInterstitialDisplayModel&, const QORError&) {}
};

// The interstitial-only events of a shown interstitial; the answers say whether the event was handled.
class QORInterstitialEventSink {
public:
    virtual ~QORInterstitialEventSink() = default;

    virtual bool onUserClose(const QORInterstitialDisplayModel& model) = 0;
    virtual bool onAutoClose(const QORInterstitialDisplayModel& model) = 0;
    virtual bool onFinish(const QORInterstitialDisplayModel& model, QORInterstitialFinishReason reason) = 0;
};

// An interstitial's reporter asks nothing beyond a video reporter's, so the SDK object serves as one unchanged.
using QORInterstitialReporter = QORVideoReporter;

// Turns an interstitial's display and video events into reports (with an interstitial report context), traces
// the video milestones while tracing is on, and tells the delegate. Decides nothing: the report coordinator and
// the session let events through. Main thread; no lock.
class QORInterstitialEventBridge final
    : public QORFormatEventBridge<QORInterstitialReporter, QORInterstitialAdDelegate>,
      public QORVideoEventSink,
      public QORInterstitialEventSink {
public:
    QORInterstitialEventBridge(std::shared_ptr<QORInterstitialReporter> reporter, QORRequestContext requestContext,
                               QORWeakDelegate<QORInterstitialAdDelegate> delegate = {})
        : QORFormatEventBridge(std::move(reporter), std::move(requestContext), std::move(delegate),
                               QORAdType::interstitial) {}

    // Delegate only.
    void notifyShow(const QORInterstitialDisplayModel& model);
    void notifyExpose(const QORInterstitialDisplayModel& model);
    void notifyClick(const QORInterstitialDisplayModel& model, std::optional<platform::ui::Point> point);
    void notifyVideoStart(const QORInterstitialDisplayModel& model);
    void notifyVideoComplete(const QORInterstitialDisplayModel& model);
    void notifyVideoSkip(const QORInterstitialDisplayModel& model);
    void notifyActionFailure(const QORInterstitialDisplayModel& model, const QORError& error);
    void notifyPlaybackFailure(const QORInterstitialDisplayModel& model, const QORError& error);

    // Delegate only; always true.
    bool onUserClose(const QORInterstitialDisplayModel& model) override;
    bool onAutoClose(const QORInterstitialDisplayModel&) override { return true; }
    bool onFinish(const QORInterstitialDisplayModel& model, QORInterstitialFinishReason reason) override;

    // Diagnostics and a warning line; no report, no delegate.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override {
        recordActionFailure(model, error, "interstitial", "interstitialBridge");
    }

    // Traced (end also counts videoCompleted) while tracing is on, then reported; always true.
    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;
};

}  // namespace qor
