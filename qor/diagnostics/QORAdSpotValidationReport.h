// Public: the results of checking a batch of ad spots.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qor/diagnostics/QORAdSpotValidationResult.h"

namespace qor {

// The results of checking a batch of ad spots, with counts and, per failed check, how many spots failed it.
struct QORAdSpotValidationReport {
    std::int64_t totalCount = 0;
    std::int64_t successCount = 0;
    std::int64_t failureCount = 0;
    std::vector<QORAdSpotValidationResult> results;  // in the order added
    // Keys "参数传递", "预加载", "渲染"; ordered by code point, as the report text lists them.
    std::map<std::string, std::int64_t> problemSummary;

    void addResult(const QORAdSpotValidationResult& result);
    // "0%" for an empty report, else the share of successes with one decimal: "66.7%".
    std::string getSuccessRate() const;

    bool operator==(const QORAdSpotValidationReport&) const = default;
};

}  // namespace qor
