// Public: the outcome of one report's tracking URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The outcome of one tracking URL.
struct ReportURLResult {
    std::string url;
    std::optional<std::string> requestId;
    bool success = false;
    std::string message;
    std::optional<QORError> error;

    bool operator==(const ReportURLResult&) const = default;
};

enum class ReportBatchStatus { allSuccess, partial, allFailed, empty };

template <>
struct EnumNames<ReportBatchStatus> {
    static constexpr std::array<EnumName<ReportBatchStatus>, 4> table{{
        {ReportBatchStatus::allSuccess, "allSuccess"},
        {ReportBatchStatus::partial, "partial"},
        {ReportBatchStatus::allFailed, "allFailed"},
        {ReportBatchStatus::empty, "empty"},
    }};
};

// The summary of one report: how many URLs were dispatched and how they fared, results in completion order.
struct ReportBatchResult {
    std::int64_t total = 0;
    std::int64_t successCount = 0;
    std::int64_t failedCount = 0;
    ReportBatchStatus status = ReportBatchStatus::empty;
    std::vector<ReportURLResult> results;
    std::optional<QORError> summaryError;

    // Nothing was sent: every skip answers with this.
    static ReportBatchResult empty() { return {}; }

    bool operator==(const ReportBatchResult&) const = default;
};

}  // namespace qor
