// Public: which tracking events a placement sends.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// Which tracking events a placement sends, how long a repeated event is dropped, and which macros its tracking
// URLs must carry. Every field is optional; an unset switch means tracked.
struct QORReportPolicy {
    std::optional<bool> enableExposure;
    std::optional<bool> enableClick;
    std::optional<bool> enableClose;
    std::optional<bool> enableVideoEvents;
    std::optional<bool> enableReward;
    std::optional<bool> enableWinLoss;
    std::optional<double> dedupeWindowSeconds;
    // Macro names without brackets.
    std::optional<std::vector<std::string>> requiredMacros;
    std::optional<QORRawJSON> extra;

    bool operator==(const QORReportPolicy&) const = default;

    platform::JsonValue toJson() const;
    static std::expected<QORReportPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above, with the context's reading; "extra" points into the context's document when it has one.
    static std::expected<QORReportPolicy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                      const JsonDecodeContext& context);
};

}  // namespace qor
