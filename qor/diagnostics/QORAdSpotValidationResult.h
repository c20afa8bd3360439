// Public: the outcome of checking one ad spot.
#pragma once

#include <string>

#include "qor/diagnostics/QORAdSpotValidationType.h"

namespace qor {

// The outcome of checking one ad spot: parameters, preload and render conditions, with problems and fixes.
struct QORAdSpotValidationResult {
    std::string adSpotId;  // exactly as passed
    QORAdSpotValidationType adSpotType = QORAdSpotValidationType::native;
    QORAdSpotValidationPriority priority = QORAdSpotValidationPriority::low;
    bool parameterPassed = false;
    std::string parameterMessage;
    bool preLoadSuccess = false;
    std::string preLoadMessage;
    bool renderSuccess = false;
    std::string renderMessage;
    std::string problemDescription;  // problems joined by "; ", or "无"
    std::string fixSolution;         // fixes joined by "; ", or "无需修复"

    bool isAllSuccess() const { return parameterPassed && preLoadSuccess && renderSuccess; }
    // "成功", or "失败(" and the failed checks joined by "," and ")".
    std::string getOverallStatus() const;

    bool operator==(const QORAdSpotValidationResult&) const = default;
};

}  // namespace qor
