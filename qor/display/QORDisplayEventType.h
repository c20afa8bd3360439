// Internal: the display events the deduplicator keys.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// The display events the deduplicator keys; the raw value is the case name.
enum class QORDisplayEventType { exposure, click, close, videoStart, videoEnd, videoSkip };

template <>
struct EnumNames<QORDisplayEventType> {
    static constexpr std::array<EnumName<QORDisplayEventType>, 6> table{{
        {QORDisplayEventType::exposure, "exposure"},
        {QORDisplayEventType::click, "click"},
        {QORDisplayEventType::close, "close"},
        {QORDisplayEventType::videoStart, "videoStart"},
        {QORDisplayEventType::videoEnd, "videoEnd"},
        {QORDisplayEventType::videoSkip, "videoSkip"},
    }};
};

}  // namespace qor
