// Public: one placement of a strategy document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/JsonCoding.h"
#include "qor/base/QORAdType.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORDisplayPolicy.h"
#include "qor/strategy/QORFallbackPolicy.h"
#include "qor/strategy/QORFrequencyPolicy.h"
#include "qor/strategy/QORRawJSON.h"
#include "qor/strategy/QORReportPolicy.h"
#include "qor/strategy/QORRequestPolicy.h"
#include "qor/strategy/QORStrategySupplier.h"

namespace qor {

// One placement of a strategy document: its identity, switch, display style, policies and suppliers.
struct QORPlacementStrategy {
    std::string mediaSiteId;
    std::optional<std::string> tagId;
    std::optional<QORAdType> adType;
    // Unset counts as enabled.
    std::optional<bool> enabled;
    std::optional<std::int64_t> shakeSensitivity;
    std::optional<std::string> displayStyle;
    std::optional<QORRequestPolicy> requestPolicy;
    std::optional<QORDisplayPolicy> displayPolicy;
    std::optional<QORReportPolicy> reportPolicy;
    std::optional<QORFrequencyPolicy> frequencyPolicy;
    std::optional<QORFallbackPolicy> fallbackPolicy;
    // In the document's order.
    std::vector<QORStrategySupplier> suppliers;
    // Every member of the placement object as it came.
    std::optional<QORRawJSON> raw;

    bool operator==(const QORPlacementStrategy&) const = default;

    // Reads a placement object tolerantly; fails only when the value is not an object. Request, display and
    // fallback policies come from their nested objects or, when those are absent or malformed, from the
    // placement's own flat keys, so all three are always set; a malformed report or frequency object is unset.
    static std::expected<QORPlacementStrategy, JsonDecodingError> decode(const platform::JsonValue& json);

    // The stored form: "mediaSiteId" and "mapping" always, the other fields when set, policies nested, and
    // "raw" so that a stored placement reads back equal.
    platform::JsonValue toJson() const;
    // Reads the stored form back exactly.
    static std::expected<QORPlacementStrategy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // The stored form or, read tolerantly, a document's placement object as `decode` reads it; the raw maps
    // point into the context's document when it has one.
    static std::expected<QORPlacementStrategy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                           const JsonDecodeContext& context);
};

}  // namespace qor
