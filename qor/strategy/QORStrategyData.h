// Public: the strategy document.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Date.h"
#include "qor/strategy/QORGlobalStrategy.h"
#include "qor/strategy/QORPlacementStrategy.h"
#include "qor/strategy/QORRawJSON.h"

namespace qor {

// The strategy document: version, lifetime, fetch time, global policies and placements.
struct QORStrategyData {
    std::optional<std::string> version;
    std::optional<double> ttlSeconds;
    std::optional<platform::Date> fetchedAt;
    std::optional<QORGlobalStrategy> global;
    // Never unset; empty when the document names none.
    std::vector<QORPlacementStrategy> placements;
    // Every member of the document object as it came.
    std::optional<QORRawJSON> raw;

    bool operator==(const QORStrategyData&) const = default;

    // Reads a document object from a server tolerantly: alternative keys and units, numbers as texts, the
    // document read as a single placement when it lists none. Fails only when the value is not an object. The
    // raw maps of the result share one copy of `json`.
    static std::expected<QORStrategyData, JsonDecodingError> decode(const platform::JsonValue& json);

    // The stored form: "placements" always, the other fields when set, dates as seconds since 2001, policies
    // nested, and "raw" so that a stored document reads back equal to what was stored.
    platform::JsonValue toJson() const;
    // Reads the stored form back exactly; anything else in it fails (a corrupted store, not a document). The raw
    // maps share one copy of `json`.
    static std::expected<QORStrategyData, JsonDecodingError> fromJson(const platform::JsonValue& json);
    // The stored form or, read tolerantly, a server's document as `decode` reads it; the raw maps point into
    // the context's document, which must hold `json`, when it has one.
    static std::expected<QORStrategyData, JsonDecodingError> fromJson(const platform::JsonValue& json,
                                                                      const JsonDecodeContext& context);
};

}  // namespace qor
