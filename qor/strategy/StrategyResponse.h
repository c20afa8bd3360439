// Public: the strategy service's answer as fetched, and its older flat form.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/base/JsonCoding.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/strategy/QORStrategyData.h"

namespace qor {

// One supplier row of the older flat strategy answer. Decoded only; every field may be absent.
struct StrategyMapping {
    std::optional<std::int64_t> upstreamId;
    std::optional<std::string> upstreamAppId;
    std::optional<std::string> upstreamSiteId;
    std::optional<std::string> channelCode;
    std::optional<std::int64_t> adBusiness;
    std::optional<std::int64_t> ecpm;
    std::optional<std::int64_t> priority;
    std::optional<std::int64_t> cacheTime;
    std::optional<std::int64_t> timeOut;
    std::optional<std::int64_t> distributionRatio;

    bool operator==(const StrategyMapping&) const = default;

    // Fails only when the row is not an object; a field of the wrong kind is absent.
    static std::expected<StrategyMapping, JsonDecodingError> fromJson(const platform::JsonValue& json);
};

// The strategy service's answer as the fetch returns it: the older flat fields as they came (business code and
// message, one placement's fields and supplier rows), plus the strategy document, which decoding always fills:
// from the answer's envelope when it carries a usable document, else mapped from the flat fields. Reading is
// lenient and exact on key names: no field is required, numbers may come as texts and texts as numbers, and a
// malformed field is absent instead of failing the answer. Integers are read as json_tolerant::legacyInteger
// reads them, texts as decodeLenientString does.
struct StrategyResponse {
    std::optional<std::int64_t> code;
    std::optional<std::string> msg;
    std::optional<std::string> mediaSiteId;
    std::optional<std::int64_t> adType;
    std::optional<std::int64_t> parallelType;
    // Milliseconds.
    std::optional<std::int64_t> timeOut;
    // Seconds from 1 to 99, milliseconds from 100.
    std::optional<std::int64_t> exposureTime;
    // Cache period: minutes from 1 to 999, milliseconds from 1000.
    std::optional<std::int64_t> pc;
    std::optional<std::vector<StrategyMapping>> mapping;
    std::optional<QORStrategyData> strategyData;
    std::optional<std::string> displayStyle;

    bool operator==(const StrategyResponse&) const = default;

    // Fails only when the top level is not a JSON object. The body is read once: the flat fields, the nested
    // "data" object and the envelope all come from this one tree, which the document's raw maps share.
    static std::expected<StrategyResponse, JsonDecodingError> fromJson(std::shared_ptr<const platform::JsonValue> body);
    static std::expected<StrategyResponse, JsonDecodingError> fromJson(const platform::JsonValue& body);
};

// The strategy document of an answer that carries only the older flat fields: at most one placement (when the
// answer names a placement or an ad type) with one API supplier ("legacy-api"), request, display and fallback
// policies derived from the timeout and exposure time, and the lifetime derived from the cache period. The
// fetch time is now. Never fails.
QORStrategyData mapStrategyResponse(const StrategyResponse& response);

}  // namespace qor
