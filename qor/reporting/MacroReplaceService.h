// Internal: fills the legacy macros of tracking URLs.
#pragma once

#include <string>
#include <vector>

#include "qor/reporting/MacroContext.h"

namespace qor {

// Fills the legacy macro table of tracking URLs from a numeric macro context.
class MacroReplaceService {
public:
    virtual ~MacroReplaceService() = default;

    // One URL out per URL in, in order.
    virtual std::vector<std::string> replace(const std::vector<std::string>& urls, const MacroContext& context) = 0;
};

}  // namespace qor
