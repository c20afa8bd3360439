/*
 * Decodes the strategy service's answer, in its envelope form or its older flat form, into one
 * record whose strategy document is filled on success. Flat fields are read from the top level
 * first, then from a nested "data" object when the top level names no placement. A document from
 * the envelope takes precedence; otherwise one is mapped from the flat fields, which is why the
 * mapping runs last. The two field tables decide which keys are read and how.
 */
#include "qor/strategy/StrategyResponse.h"

#include <cmath>

#include "qor/base/JsonRecord.h"
#include "qor/base/QORAdType.h"
#include "qor/platform/text/NumberText.h"
#include "qor/strategy/QORStrategyEnvelope.h"

namespace qor {

namespace {

// The key table of one supplier row. It is built on the first call and shared by later ones, so it
// must stay free of per-answer state.
const JsonRecord<StrategyMapping>& mappingCoding() {
    using M = StrategyMapping;
    constexpr auto integer = json_tolerant::legacyInteger;
    constexpr auto text = json_tolerant::decodeLenientString;
    static const JsonRecord<M> coding{
        {"upstreamId", &M::upstreamId, integer},
        {"upstreamAppId", &M::upstreamAppId, text},
        {"upstreamSiteId", &M::upstreamSiteId, text},
        {"channelCode", &M::channelCode, text},
        {"adBusiness", &M::adBusiness, integer},
        {"ecpm", &M::ecpm, integer},
        {"priority", &M::priority, integer},
        {"cacheTime", &M::cacheTime, integer},
        {"timeOut", &M::timeOut, integer},
        {"distributionRatio", &M::distributionRatio, integer},
    };
    return coding;
}

// The placement fields, at the top level or in the nested "data" object; "mapping" is a list of row objects,
// every one of them, or nothing at all.
const JsonRecord<StrategyResponse>& placementCoding() {
    using R = StrategyResponse;
    constexpr auto integer = json_tolerant::legacyInteger;
    constexpr auto text = json_tolerant::decodeLenientString;
    static const JsonRecord<R> coding{
        {"displayStyle", &R::displayStyle, text},
        {"mediaSiteId", &R::mediaSiteId, text},
        {"adType", &R::adType, integer},
        {"parallelType", &R::parallelType, integer},
        {"timeOut", &R::timeOut, integer},
        {"exposureTime", &R::exposureTime, integer},
        {"pc", &R::pc, integer},
        {"mapping", &R::mapping},
    };
    return coding;
}

}  // namespace

std::expected<StrategyMapping, JsonDecodingError> StrategyMapping::fromJson(const platform::JsonValue& json) {
    return mappingCoding().decode(json);
}

std::expected<StrategyResponse, JsonDecodingError> StrategyResponse::fromJson(const platform::JsonValue& body) {
    // Checked here as well, so that a body of the wrong kind is refused before it is copied into
    // shared ownership.
    if (!body.isObject()) return std::unexpected(jsonTypeMismatch("an object", body));
    return fromJson(std::make_shared<const platform::JsonValue>(body));
}

std::expected<StrategyResponse, JsonDecodingError> StrategyResponse::fromJson(
    std::shared_ptr<const platform::JsonValue> body) {
    // A null pointer is reported as a decoding error, so callers may pass one without checking.
    if (!body) return std::unexpected(JsonDecodingError{{}, "no value"});
    const platform::JsonObject* object = body->ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", *body));

    // Reading in tolerant mode is what allows the results of decodeInto to be discarded below: a
    // malformed field ends up absent and does not fail the answer.
    const JsonDecodeContext tolerant{JsonReading::tolerant, nullptr};
    StrategyResponse response;
    response.code = jsonReadTolerant<std::int64_t>(*object, {"code"}, json_tolerant::legacyInteger);
    response.msg = jsonReadTolerant<std::string>(*object, {"msg"}, json_tolerant::decodeLenientString);
    (void)placementCoding().decodeInto(response, *object, tolerant);

    // The shared body is handed on, not a copy of it. An envelope that fails to decode, or has no
    // data, is no error; the document is then mapped at the end.
    if (auto envelope = QORStrategyEnvelope::decode(body); envelope && envelope->data) {
        response.strategyData = std::move(envelope->data);
    }

    // The older answers may nest one placement's fields under "data"; they count only when the top level names
    // none of them.
    const bool topLevelPlacement = response.mediaSiteId || response.adType || response.parallelType ||
                                   response.timeOut || response.exposureTime || response.pc || response.mapping;
    // One placement field at the top level is enough to rule out "data", so the two levels are not
    // mixed. The display style is not among the fields tested and does not prevent the nested
    // read.
    if (!topLevelPlacement) {
        if (const platform::JsonValue* data = object->find("data"); data != nullptr && data->isObject()) {
            (void)placementCoding().decodeInto(response, *data->ifObject(), tolerant);
        }
    }

    // Has to follow the nested read; mapped earlier, the document would miss fields found only
    // under "data".
    if (!response.strategyData) response.strategyData = mapStrategyResponse(response);
    return response;
}

// The supplier rows and the parallel type are not carried over; the single supplier stands for the
// API and takes the placement's own id.
QORStrategyData mapStrategyResponse(const StrategyResponse& response) {
    const std::optional<QORAdType> adType =
        response.adType ? std::optional(qorAdTypeFromApiAdType(*response.adType)) : std::nullopt;
    // Milliseconds become seconds, so 1500 gives 1.5. An absent timeout stays absent in both
    // policies.
    const std::optional<double> requestTimeout =
        response.timeOut ? std::optional(static_cast<double>(*response.timeOut) / 1000.0) : std::nullopt;

    std::int64_t exposureMs = 1000;
    if (response.exposureTime && *response.exposureTime >= 1) {
        // The unit follows from the size: 3 is taken as seconds and gives 3000, while 500 is
        // already milliseconds. Absent, zero and negative values keep the default of 1000.
        exposureMs = *response.exposureTime < 100 ? *response.exposureTime * 1000 : *response.exposureTime;
    }
    // The result is in seconds: 30 means minutes and gives 1800, while 60000 means milliseconds
    // and gives 60. Absent or below 1 leaves the lifetime unset.
    std::optional<double> lifetime;
    if (response.pc && *response.pc >= 1) {
        lifetime =
            *response.pc < 1000 ? static_cast<double>(*response.pc * 60) : static_cast<double>(*response.pc) / 1000.0;
    }

    QORStrategySupplier supplier;
    supplier.supplierId = "legacy-api";
    supplier.channelCode = "api";
    supplier.sourceType = "api";
    supplier.mediaPlacementId = response.mediaSiteId;

    QORPlacementStrategy placement;
    placement.mediaSiteId = response.mediaSiteId.value_or("");
    placement.adType = adType;
    placement.displayStyle = response.displayStyle;
    placement.requestPolicy = QORRequestPolicy{};
    placement.requestPolicy->requestTimeoutSeconds = requestTimeout;
    placement.requestPolicy->adType = adType;
    placement.displayPolicy = QORDisplayPolicy{};
    placement.displayPolicy->exposureRatio = 0.5;
    placement.displayPolicy->exposureDurationMs = exposureMs;
    placement.fallbackPolicy = QORFallbackPolicy{};
    placement.fallbackPolicy->allowLocalDefault = true;
    placement.fallbackPolicy->defaultRequestTimeoutSeconds = requestTimeout;
    placement.fallbackPolicy->defaultExposureRatio = 0.5;
    placement.fallbackPolicy->defaultExposureDurationMs = exposureMs;
    placement.suppliers.push_back(std::move(supplier));

    QORStrategyData data;
    data.ttlSeconds = lifetime;
    data.fetchedAt = platform::Date::now();
    // With neither an ad type nor a placement id the document has no placement, but it still
    // carries the lifetime and fetch time.
    if (response.adType || response.mediaSiteId) data.placements.push_back(std::move(placement));
    return data;
}

}  // namespace qor
