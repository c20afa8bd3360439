// Public: the Android-style description of a click's action.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "qor/platform/ui/Rect.h"

namespace qor {

// The Android-style description of a click's action, as hosts written against that API hand it over.
struct ActResultRequest {
    std::optional<std::string> clickURL;
    std::optional<std::string> deepLinkURL;
    std::optional<std::string> fallbackURL;
    std::optional<platform::ui::Point> point;
    std::map<std::string, std::string> extras;

    bool operator==(const ActResultRequest&) const = default;
};

}  // namespace qor
