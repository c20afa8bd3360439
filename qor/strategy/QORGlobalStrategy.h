// Public: the policies that apply to every placement of a document.
#pragma once

#include <expected>
#include <optional>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORDisplayPolicy.h"
#include "qor/strategy/QORFallbackPolicy.h"
#include "qor/strategy/QORFrequencyPolicy.h"
#include "qor/strategy/QORRawJSON.h"
#include "qor/strategy/QORReportPolicy.h"
#include "qor/strategy/QORRequestPolicy.h"

namespace qor {

// The policies that apply to every placement of a document, below each placement's own.
struct QORGlobalStrategy {
    std::optional<QORRequestPolicy> requestPolicy;
    std::optional<QORDisplayPolicy> displayPolicy;
    std::optional<QORReportPolicy> reportPolicy;
    std::optional<QORFrequencyPolicy> frequencyPolicy;
    std::optional<QORFallbackPolicy> fallbackPolicy;
    // Whatever stands under "raw".
    std::optional<QORRawJSON> raw;

    bool operator==(const QORGlobalStrategy&) const = default;

    // Read strictly, in documents and in the stored form alike: any malformed policy or a "raw" that is not an
    // object fails the whole record.
    static std::expected<QORGlobalStrategy, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // As above; the raw maps point into the context's document when it has one.
    static std::expected<QORGlobalStrategy, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                        const JsonDecodeContext& context);
    platform::JsonValue toJson() const;
};

}  // namespace qor
