// Internal: the ICU side of a time zone, for the date code only.
#pragma once

// Implementation header for the ICU-backed date code; never include it from a public header.

#include <unicode/timezone.h>

#include <memory>

#include "qor/platform/date/TimeZone.h"

namespace qor::platform {

struct TimeZone::Impl {
    std::unique_ptr<const icu::TimeZone> zone;
};

}  // namespace qor::platform
