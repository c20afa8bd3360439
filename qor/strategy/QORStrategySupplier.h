// Public: one supplier of a placement's strategy.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// One supplier of a placement: who serves it, through which channel, with which priority, timeout, cache
// lifetime and price.
struct QORStrategySupplier {
    std::optional<std::string> supplierId;
    std::optional<std::string> upstreamId;
    // Lower-case; "api" marks a supplier the SDK itself can serve.
    std::optional<std::string> channelCode;
    // "api" or "sdk".
    std::optional<std::string> sourceType;
    std::optional<std::string> appId;
    std::optional<std::string> upstreamPlacementId;
    std::optional<std::string> mediaPlacementId;
    std::optional<std::int64_t> adBusiness;
    std::optional<std::int64_t> parallelType;
    std::optional<std::int64_t> priority;
    std::optional<std::int64_t> strategyEcpm;
    std::optional<std::int64_t> timeoutMs;
    std::optional<double> cacheTtlSeconds;
    std::optional<std::int64_t> distributionRatio;
    std::optional<bool> biddingEnabled;
    std::optional<double> tiltAngle;
    std::optional<std::int64_t> interactionType;
    std::optional<QORRawJSON> extra;

    bool operator==(const QORStrategySupplier&) const = default;

    // The memberwise construction: the channel code trimmed and lower-cased, and an unset source type derived
    // from it ("api" for the channel "api", else "sdk"). A plain aggregate keeps its fields as given.
    static QORStrategySupplier make(QORStrategySupplier fields);

    // Reads a supplier object of a strategy document tolerantly; fails only when the value is not an object.
    // Besides the server's keys it accepts the keys this record writes, and a written "extra" object is taken
    // back as the extra members instead of being nested once more.
    static std::expected<QORStrategySupplier, JsonDecodingError> decode(const platform::JsonValue& json);

    // The stored form: one key per set field ("supplierId" ... "interactionType", "extra").
    platform::JsonValue toJson() const;
    // Reads the stored form back exactly; a value of the wrong JSON type fails.
    static std::expected<QORStrategySupplier, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // The stored form or, read tolerantly, a document's supplier object as `decode` reads it; the extra members
    // point into the context's document when it has one.
    static std::expected<QORStrategySupplier, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                          const JsonDecodeContext& context);
    // The older cache lifetime rule: above 0 and below 1000 are minutes, 1000 and above milliseconds; 0 or
    // below gives nothing.
    static std::optional<double> legacyLifetimeSeconds(double raw);
};

}  // namespace qor
