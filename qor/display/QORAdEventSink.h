// Public: where views hand the display and action events of a model.
#pragma once

#include <optional>

#include "qor/base/QORTrackingEvent.h"
#include "qor/diagnostics/QORError.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// Where views and coordinators hand the display events of a model. The answers say whether the event went on.
class QORAdEventSink {
public:
    virtual ~QORAdEventSink() = default;

    virtual bool onDisplay(const QORAdDisplayModel& model) = 0;
    // `point`: where the tap landed on screen, when known.
    virtual bool onClick(const QORAdDisplayModel& model, std::optional<platform::ui::Point> point) = 0;
    virtual bool onClose(const QORAdDisplayModel& model) = 0;
    virtual void onDeeplinkResult(const QORAdDisplayModel& model, bool success) = 0;
    virtual void onActionFailed(const QORAdDisplayModel& model, const QORError& error) = 0;
};

// Where the click actions hand their download and app-open events.
class QORActionTrackingEventSink {
public:
    virtual ~QORActionTrackingEventSink() = default;

    virtual bool onActionTrackingEvent(const QORAdDisplayModel& model, QORTrackingEvent event) = 0;
};

}  // namespace qor
