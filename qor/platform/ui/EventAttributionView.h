// Internal: the system's tap-attribution overlay.
#pragma once

#include <string>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

// The system's tap-attribution overlay: laid over an ad, it lets the attribution framework see that a tap on
// the ad was the user's. Headless here, a plain view that draws nothing.
class EventAttributionView final : public View {
public:
    std::string typeName() const override { return "EventAttributionView"; }
};

}  // namespace qor::platform::ui
