// Public: the severity of an error.
#pragma once

#include "qor/base/EnumNames.h"

namespace qor {

// Severity of an error; independent of the logger's QORLogLevel.
enum class QORErrorLevel { warning, error, fatal };

template <>
struct EnumNames<QORErrorLevel> {
    static constexpr std::array<EnumName<QORErrorLevel>, 3> table{{
        {QORErrorLevel::warning, "warning"},
        {QORErrorLevel::error, "error"},
        {QORErrorLevel::fatal, "fatal"},
    }};
};

}  // namespace qor
