/*
 * Tallies results as they are added and derives the success rate from those counts.
 */
#include "qor/diagnostics/QORAdSpotValidationReport.h"

#include "qor/platform/text/NumberText.h"

namespace qor {

void QORAdSpotValidationReport::addResult(const QORAdSpotValidationResult& result) {
    results.push_back(result);
    ++totalCount;
    if (result.isAllSuccess()) {
        ++successCount;
        return;
    }
    ++failureCount;
    // A spot that fails several checks counts under each, so these sums can exceed failureCount;
    // operator[] starts a new key at 0.
    if (!result.parameterPassed) ++problemSummary["参数传递"];
    if (!result.preLoadSuccess) ++problemSummary["预加载"];
    if (!result.renderSuccess) ++problemSummary["渲染"];
}

std::string QORAdSpotValidationReport::getSuccessRate() const {
    if (totalCount <= 0) return "0%";
    // Two successes out of three give 66.7%.
    const double rate = static_cast<double>(successCount) * 100.0 / static_cast<double>(totalCount);
    return platform::text::formatC("%.1f%%", rate);
}

}  // namespace qor
