// Public: the integration check a host runs over its ad spots.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "qor/api/QORAdPreLoadManager.h"
#include "qor/base/QORConfiguration.h"
#include "qor/diagnostics/QORAdSpotValidationReport.h"

namespace qor {

// An integration check a host runs over its ad spots: parameters, preload where the kind needs it, and render
// conditions, gathered into a report with a fixed text form. Holds no state.
class QORAdSpotValidator {
public:
    static QORAdSpotValidator& shared();
    static QORAdSpotValidator& getInstance() { return shared(); }

    QORAdSpotValidationResult validateSingleAdSpot(const std::string& adSpotId, QORAdSpotValidationType adSpotType,
                                                   const std::optional<QORConfiguration>& configuration,
                                                   QORAdPreLoadManager& preLoadManager) const;

    // The spots in ascending order of their ids (by code point), whatever the order of the map.
    QORAdSpotValidationReport validateMultipleAdSpots(
        const std::unordered_map<std::string, QORAdSpotValidationType>& adSpots,
        const std::optional<QORConfiguration>& configuration, QORAdPreLoadManager& preLoadManager) const;

    std::string generateReportText(const QORAdSpotValidationReport& report) const;

private:
    QORAdSpotValidator() = default;
};

}  // namespace qor
