// Internal: fills the macros of tracking URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/reporting/QORTrackingMacroContext.h"

namespace qor {

// Fills the macros of tracking URLs from a tracking macro context. Never fails.
class QORTrackingURLResolving {
public:
    virtual ~QORTrackingURLResolving() = default;

    virtual std::string resolve(std::string_view url, const std::optional<QORTrackingMacroContext>& macroContext) = 0;
    // One URL out per URL in, in order.
    virtual std::vector<std::string> resolve(const std::vector<std::string>& urls,
                                             const std::optional<QORTrackingMacroContext>& macroContext) = 0;
};

}  // namespace qor
