// Internal: the tracking macro table of tracking URLs.
#pragma once

#include "qor/reporting/QORTrackingURLResolving.h"

namespace qor {

// The tracking table: every token is filled on every call. A fact the context lacks (every fact without a
// context) removes its token, except the click id, encrypted price and auction reason, whose tokens then stay.
// Without a context the event times are the current time, read anew for each URL. "[CACHEBUSTING]",
// "[CACHEBUSTER]" and "[RANDOM]" get the last eight characters of the millisecond time (zero-padded on the left
// when shorter) and "[ERRORCODE]" gets 400. Stateless.
class QORTrackingURLResolver final : public QORTrackingURLResolving {
public:
    std::string resolve(std::string_view url, const std::optional<QORTrackingMacroContext>& macroContext) override;
    std::vector<std::string> resolve(const std::vector<std::string>& urls,
                                     const std::optional<QORTrackingMacroContext>& macroContext) override;
};

}  // namespace qor
