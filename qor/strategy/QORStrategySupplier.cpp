#include "qor/strategy/QORStrategySupplier.h"

#include "qor/platform/text/Text.h"
#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

namespace {

std::string sourceTypeFor(const std::optional<std::string>& channelCode) {
    return channelCode && *channelCode == "api" ? "api" : "sdk";
}

}  // namespace

QORStrategySupplier QORStrategySupplier::make(QORStrategySupplier fields) {
    if (fields.channelCode) {
        fields.channelCode = platform::text::lowercased(platform::text::trimmedView(*fields.channelCode));
    }
    if (!fields.sourceType) fields.sourceType = sourceTypeFor(fields.channelCode);
    return fields;
}

std::optional<double> QORStrategySupplier::legacyLifetimeSeconds(double raw) {
    if (raw > 0 && raw < 1000) return raw * 60.0;
    if (raw >= 1000) return raw / 1000.0;
    return std::nullopt;
}

std::expected<QORStrategySupplier, JsonDecodingError> QORStrategySupplier::decode(const platform::JsonValue& json,
                                                                                 const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORStrategySupplier supplier;
    supplier.supplierId = decodeLenientText(*object, {"supplierId", "upstreamId"});
    supplier.upstreamId = decodeLenientText(*object, {"upstreamId"});
    if (auto channel = decodeLenientText(*object, {"channelCode", "tag", "sdkTag"})) {
        supplier.channelCode = platform::text::lowercased(*channel);
    }
    supplier.sourceType = sourceTypeFor(supplier.channelCode);
    supplier.appId = decodeLenientText(*object, {"upstreamAppId", "appId"});
    supplier.upstreamPlacementId = decodeLenientText(*object, {"upstreamSiteId", "adSpotId", "upstreamPlacementId"});
    supplier.mediaPlacementId = decodeLenientText(*object, {"mediaSiteId", "placementId", "mediaPlacementId"});
    supplier.adBusiness = decodeLenientInteger(*object, {"adBusiness"});
    supplier.parallelType = decodeLenientInteger(*object, {"parallelType"});
    supplier.priority = decodeLenientInteger(*object, {"priority"});
    supplier.strategyEcpm = decodeLenientInteger(*object, {"ecpm", "strategyEcpm"});
    supplier.timeoutMs = decodeLenientInteger(*object, {"timeOut", "timeout", "timeoutMs"});
    // The written lifetime is already in seconds; the server's older keys are minutes or milliseconds.
    if (auto seconds = decodeLenientDouble(*object, {"cacheTtlSeconds"})) {
        supplier.cacheTtlSeconds = seconds;
    } else if (auto raw = decodeLenientDouble(*object, {"cacheTime", "cacheTtl"})) {
        supplier.cacheTtlSeconds = legacyLifetimeSeconds(*raw);
    }
    supplier.distributionRatio = decodeLenientInteger(*object, {"distributionRatio"});
    supplier.biddingEnabled = decodeLenientBool(*object, {"biddingEnabled"});
    supplier.tiltAngle = decodeLenientDouble(*object, {"ta", "tiltAngle"});
    supplier.interactionType = decodeLenientInteger(*object, {"it", "interactionType"});
    const platform::JsonValue* written = object->find("extra");
    if (written != nullptr && written->isObject()) {
        supplier.extra = source.capture(*written->ifObject());
    } else {
        supplier.extra = source.capture(*object);
    }
    return supplier;
}

platform::JsonValue QORStrategySupplier::toJson() const {
    platform::JsonObject object;
    write(object, "supplierId", supplierId);
    write(object, "upstreamId", upstreamId);
    write(object, "channelCode", channelCode);
    write(object, "sourceType", sourceType);
    write(object, "appId", appId);
    write(object, "upstreamPlacementId", upstreamPlacementId);
    write(object, "mediaPlacementId", mediaPlacementId);
    write(object, "adBusiness", adBusiness);
    write(object, "parallelType", parallelType);
    write(object, "priority", priority);
    write(object, "strategyEcpm", strategyEcpm);
    write(object, "timeoutMs", timeoutMs);
    write(object, "cacheTtlSeconds", cacheTtlSeconds);
    write(object, "distributionRatio", distributionRatio);
    write(object, "biddingEnabled", biddingEnabled);
    write(object, "tiltAngle", tiltAngle);
    write(object, "interactionType", interactionType);
    write(object, "extra", extra);
    return object;
}

std::expected<QORStrategySupplier, JsonDecodingError> QORStrategySupplier::fromJson(const platform::JsonValue& json) {
    return fromJson(json, QORRawJSONSource());
}

std::expected<QORStrategySupplier, JsonDecodingError> QORStrategySupplier::fromJson(const platform::JsonValue& json,
                                                                                   const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORStrategySupplier supplier;
    QOR_STRATEGY_TRY(readStrict(*object, "supplierId", supplier.supplierId));
    QOR_STRATEGY_TRY(readStrict(*object, "upstreamId", supplier.upstreamId));
    QOR_STRATEGY_TRY(readStrict(*object, "channelCode", supplier.channelCode));
    QOR_STRATEGY_TRY(readStrict(*object, "sourceType", supplier.sourceType));
    QOR_STRATEGY_TRY(readStrict(*object, "appId", supplier.appId));
    QOR_STRATEGY_TRY(readStrict(*object, "upstreamPlacementId", supplier.upstreamPlacementId));
    QOR_STRATEGY_TRY(readStrict(*object, "mediaPlacementId", supplier.mediaPlacementId));
    QOR_STRATEGY_TRY(readStrict(*object, "adBusiness", supplier.adBusiness));
    QOR_STRATEGY_TRY(readStrict(*object, "parallelType", supplier.parallelType));
    QOR_STRATEGY_TRY(readStrict(*object, "priority", supplier.priority));
    QOR_STRATEGY_TRY(readStrict(*object, "strategyEcpm", supplier.strategyEcpm));
    QOR_STRATEGY_TRY(readStrict(*object, "timeoutMs", supplier.timeoutMs));
    QOR_STRATEGY_TRY(readStrict(*object, "cacheTtlSeconds", supplier.cacheTtlSeconds));
    QOR_STRATEGY_TRY(readStrict(*object, "distributionRatio", supplier.distributionRatio));
    QOR_STRATEGY_TRY(readStrict(*object, "biddingEnabled", supplier.biddingEnabled));
    QOR_STRATEGY_TRY(readStrict(*object, "tiltAngle", supplier.tiltAngle));
    QOR_STRATEGY_TRY(readStrict(*object, "interactionType", supplier.interactionType));
    QOR_STRATEGY_TRY(readRaw(*object, "extra", supplier.extra, source));
    return supplier;
}

}  // namespace qor
