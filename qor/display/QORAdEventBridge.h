// Internal: turns a native-style ad's display events into reports and delegate calls.
#pragma once

#include <memory>
#include <optional>

#include "qor/display/QORAdReporter.h"
#include "qor/display/QORFormatEventBridge.h"
#include "qor/display/QORNativeAdViewDelegate.h"

namespace qor {

// The last step between a shown ad and the outside: turns its display events into reports on the reporter
// (always first) and calls on the host's delegate. It decides nothing; the event coordinator has checked the
// events before. Main thread; the reporter and the delegate are called synchronously.
class QORAdEventBridge final : public QORFormatEventBridge<QORAdReporter, QORNativeAdViewDelegate> {
public:
    // `adTypeOverride`: the ad type written into report contexts (native when absent).
    QORAdEventBridge(std::shared_ptr<QORAdReporter> reporter, QORRequestContext requestContext,
                     QORWeakDelegate<QORNativeAdViewDelegate> delegate = {},
                     std::optional<QORAdType> adTypeOverride = std::nullopt)
        : QORFormatEventBridge(std::move(reporter), std::move(requestContext), std::move(delegate),
                               adTypeOverride.value_or(QORAdType::native)),
          adTypeOverride_(adTypeOverride) {}

    std::optional<QORAdType> adTypeOverride() const { return adTypeOverride_; }

    // Tells the delegate; reports nothing.
    void onRenderSucceeded(const QORAdDisplayModel& model);

    // Report, then delegate.
    bool onDisplay(const QORAdDisplayModel& model) override;
    bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) override;
    bool onClose(const QORAdDisplayModel& model) override { return onClose(model, true); }
    // The close when the report policy may refuse its report: the delegate hears it either way.
    bool onClose(const QORAdDisplayModel& model, bool shouldReport);
    // Logs a warning and tells the delegate; reports nothing.
    void onActionFailed(const QORAdDisplayModel& model, const QORError& error) override;

    // Reports the event unchanged when the reporter reports video; false when it does not.
    bool reportVideoEvent(const QORAdDisplayModel& model, QORVideoEvent event);

private:
    const std::optional<QORAdType> adTypeOverride_;
};

}  // namespace qor
