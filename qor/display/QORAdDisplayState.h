// Internal: how far the display of one shown ad has come.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// How far the display of one shown ad has come; the raw value is the case name.
enum class QORAdDisplayState {
    idle,              // a session exists but is not bound to a view yet
    bound,             // the model is bound to a view
    visibleCandidate,  // a display was reported; the session may become exposed
    exposed,           // the exposure was accepted (once per session)
    clicked,           // at least one click was accepted
    closed,            // the close was accepted; nothing further is
    recycled,          // the view was reused for a new model; the session is fresh
};

template <>
struct EnumNames<QORAdDisplayState> {
    static constexpr std::array<EnumName<QORAdDisplayState>, 7> table{{
        {QORAdDisplayState::idle, "idle"},
        {QORAdDisplayState::bound, "bound"},
        {QORAdDisplayState::visibleCandidate, "visibleCandidate"},
        {QORAdDisplayState::exposed, "exposed"},
        {QORAdDisplayState::clicked, "clicked"},
        {QORAdDisplayState::closed, "closed"},
        {QORAdDisplayState::recycled, "recycled"},
    }};
};

}  // namespace qor
