// Internal: one shown video ad's reports and delegate calls.
#pragma once

#include <memory>
#include <optional>

#include "qor/display/QORFormatEventBridge.h"
#include "qor/display/QORVideoReporter.h"
#include "qor/video/QORVideoAdViewDelegate.h"

namespace qor {

// One shown video ad's glue to the outside: accepted events become reports (always first) and the host delegate
// hears the ad's life events. It decides nothing; the report coordinator has checked everything. Every report
// context is built for the bridge's ad type. Main thread.
class QORVideoEventBridge final : public QORFormatEventBridge<QORVideoReporter, QORVideoAdViewDelegate>,
                                  public QORVideoEventSink {
public:
    QORVideoEventBridge(std::shared_ptr<QORVideoReporter> reporter, QORRequestContext requestContext,
                        QORWeakDelegate<QORVideoAdViewDelegate> delegate, QORAdType adType)
        : QORFormatEventBridge(std::move(reporter), std::move(requestContext), std::move(delegate), adType) {}

    // Logged only.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;

    // Report, then delegate.
    bool onVideoStart(const QORVideoAdData& ad) override;
    bool onVideoEnd(const QORVideoAdData& ad) override;
    bool onVideoSkip(const QORVideoAdData& ad) override;

    void notifyVideoCached(const QORVideoAdData& ad);
    void notifyRender(const QORVideoAdData& ad);
    void notifyClick(const QORVideoAdData& ad, std::optional<platform::ui::Point> point);
    void notifyClose(const QORVideoAdData& ad);
    void notifyPlaybackFailure(const QORVideoAdData& ad, const QORError& error);
    void notifyActionFailure(const QORVideoAdData& ad, const QORError& error);
};

}  // namespace qor
