// Internal: a printable summary of one strategy decision or failure.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "qor/base/JsonCoding.h"
#include "qor/base/QORAdType.h"
#include "qor/platform/runtime/Date.h"
#include "qor/strategy/QORStrategySource.h"

namespace qor {

// A compact, printable summary of one strategy decision or strategy failure.
struct QORStrategySnapshot {
    QORStrategySource source = QORStrategySource::localDefault;
    std::optional<std::string> version;
    std::optional<platform::Date> fetchedAt;
    std::optional<platform::Date> expiresAt;
    std::string mediaSiteId;
    QORAdType adType = QORAdType::custom;
    std::optional<bool> placementEnabled;
    std::string requestPolicySummary;
    std::string displayPolicySummary;
    std::string reportPolicySummary;
    std::string supplierSummary;
    std::string unitSummary;
    std::string policyResolutionTrace;
    std::string frequencyResult;
    bool fallbackUsed = false;
    std::string decisionReason;
    std::optional<std::string> lastError;

    bool operator==(const QORStrategySnapshot&) const = default;

    // One key per field, by field name; unset optional fields left out; dates as seconds since 2001.
    platform::JsonValue toJson() const;
    // The five optional fields may be absent; every other key is required.
    static std::expected<QORStrategySnapshot, JsonDecodingError> fromJson(const platform::JsonValue& json);
};

}  // namespace qor
