// Internal: the legacy macro table of tracking URLs.
#pragma once

#include "qor/reporting/MacroReplaceService.h"

namespace qor {

// The legacy table: the event times and the touch times always (a missing touch time takes the event time); a
// coordinate, slot, click area or duration only when the context holds it, so a missing one leaves its token in
// the URL; the click id, encrypted price and auction reason when present, else their tokens stay. Numbers are
// written in decimal with a leading minus sign when negative. Stateless.
class DefaultMacroReplaceService final : public MacroReplaceService {
public:
    std::vector<std::string> replace(const std::vector<std::string>& urls, const MacroContext& context) override;
};

}  // namespace qor
