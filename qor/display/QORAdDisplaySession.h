// Internal: one display of one model and its one-time events.
#pragma once

#include <optional>
#include <string>

#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORAdDisplayState.h"
#include "qor/platform/runtime/Date.h"

namespace qor {

// One display of one model: how far it has come and whether its one-time events have happened.
struct QORAdDisplaySession {
    // A new UUID (upper-case, with dashes) for every new or recycled session, so that keys of an old session
    // never match a new one.
    std::string sessionId;
    QORAdDisplayModel model;
    QORAdDisplayState state = QORAdDisplayState::idle;
    bool hasExposed = false;
    bool hasClosed = false;
    // None until a click is accepted.
    std::optional<platform::Date> lastClickAt;

    // A fresh idle session for `model`.
    static QORAdDisplaySession make(QORAdDisplayModel model);
};

}  // namespace qor
