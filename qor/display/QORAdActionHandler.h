// Public: turns one tap on a shown ad into an action.
#pragma once

#include <memory>
#include <optional>

#include "qor/diagnostics/QORRequestContext.h"
#include "qor/display/QORActionResult.h"
#include "qor/display/QORAdClickSource.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORAdEventSink.h"
#include "qor/display/QORDeepLinkHandler.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// Turns one tap on a shown ad into an action: asks the ad's event sink whether the click may fire, opens the
// deep link or else the click URL through the deep link handler, and tells the sink the outcome: an
// action-tracking event (`open` for a deep link; `download` for an opened download, i.e. action type 3, or no
// action type and a click URL ending in ".apk"), the deep-link result, and on failure the action failure.
// The result comes back at once; the sink hears the final outcome once the system has answered (main thread),
// or before the return for an immediate failure. A pending open keeps the sink alive. No state of its own.
struct QORAdActionHandler {
    static constexpr const char* kThrottledReason = "click throttled or invalid state";

    QORDeepLinkHandler deepLinkHandler;
    // Its trace and request ids go into the error of a failed action.
    QORRequestContext requestContext;

    // A handler for one shown ad: the system opener and a context of its own (module sdk, "adAction").
    static QORAdActionHandler makeForShownAd();

    // Without a sink the click always proceeds and nothing is reported.
    QORActionResult handleClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point,
                                QORAdClickSource source, std::shared_ptr<QORAdEventSink> eventSink) const;

    // The action-tracking event an opened result makes, if any.
    static std::optional<QORTrackingEvent> actionTrackingEvent(const QORActionResult& result,
                                                               const QORActionModel& action);
};

}  // namespace qor
