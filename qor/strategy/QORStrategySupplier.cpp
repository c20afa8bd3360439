/*
 * Reads and writes one supplier of a strategy, either in its exact stored form or tolerantly from
 * a server document. Both ways start from the same field table; the tolerant one then normalises
 * the channel, derives the source type, converts older lifetimes and captures the extra members.
 * Building a supplier in code through make applies the channel and source type rules without any
 * JSON.
 */
#include "qor/strategy/QORStrategySupplier.h"

#include "qor/base/JsonRecord.h"
#include "qor/platform/text/Text.h"

namespace qor {

namespace {

// Compares exactly, so callers lower-case the code first. An absent channel counts as "sdk".
std::string sourceTypeFor(const std::optional<std::string>& channelCode) {
    return channelCode && *channelCode == "api" ? "api" : "sdk";
}

// The stored form under the field names. A document's supplier object is read tolerantly under the server's
// keys; its channel, source type, lifetime and extra members follow the rules in fromJson.
const JsonRecord<QORStrategySupplier>& strategySupplierCoding() {
    using S = QORStrategySupplier;
    // A key list names the spellings accepted when reading a document. The two empty lists leave
    // the source type and extra members to fromJson, which fills them after the table has run.
    static const JsonRecord<S> coding{
        {"supplierId", &S::supplierId, JsonKeys{"supplierId", "upstreamId"}},
        {"upstreamId", &S::upstreamId},
        {"channelCode", &S::channelCode, JsonKeys{"channelCode", "tag", "sdkTag"}},
        {"sourceType", &S::sourceType, JsonKeys{}},
        {"appId", &S::appId, JsonKeys{"upstreamAppId", "appId"}},
        {"upstreamPlacementId", &S::upstreamPlacementId, JsonKeys{"upstreamSiteId", "adSpotId", "upstreamPlacementId"}},
        {"mediaPlacementId", &S::mediaPlacementId, JsonKeys{"mediaSiteId", "placementId", "mediaPlacementId"}},
        {"adBusiness", &S::adBusiness},
        {"parallelType", &S::parallelType},
        {"priority", &S::priority},
        {"strategyEcpm", &S::strategyEcpm, JsonKeys{"ecpm", "strategyEcpm"}},
        {"timeoutMs", &S::timeoutMs, JsonKeys{"timeOut", "timeout", "timeoutMs"}},
        {"cacheTtlSeconds", &S::cacheTtlSeconds},
        {"distributionRatio", &S::distributionRatio},
        {"biddingEnabled", &S::biddingEnabled},
        {"tiltAngle", &S::tiltAngle, JsonKeys{"ta", "tiltAngle"}},
        {"interactionType", &S::interactionType, JsonKeys{"it", "interactionType"}},
        {"extra", &S::extra, JsonKeys{}},
    };
    return coding;
}

}  // namespace

QORStrategySupplier QORStrategySupplier::make(QORStrategySupplier fields) {
    if (fields.channelCode) {
        fields.channelCode = platform::text::lowercased(platform::text::trimmedView(*fields.channelCode));
    }
    // Runs after the normalising above, so " API " has become "api" and gives "api". A source type
    // the caller set is kept, even if it differs from the channel.
    if (!fields.sourceType) fields.sourceType = sourceTypeFor(fields.channelCode);
    return fields;
}

// For example 30 is read as minutes and gives 1800 seconds, while 60000 is read as milliseconds
// and gives 60. NaN fails both comparisons and gives nothing.
std::optional<double> QORStrategySupplier::legacyLifetimeSeconds(double raw) {
    if (raw > 0 && raw < 1000) return raw * 60.0;
    if (raw >= 1000) return raw / 1000.0;
    return std::nullopt;
}

std::expected<QORStrategySupplier, JsonDecodingError> QORStrategySupplier::decode(const platform::JsonValue& json) {
    return fromJson(json, {JsonReading::tolerant, nullptr});
}

platform::JsonValue QORStrategySupplier::toJson() const { return strategySupplierCoding().encode(*this); }

std::expected<QORStrategySupplier, JsonDecodingError> QORStrategySupplier::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORStrategySupplier, JsonDecodingError> QORStrategySupplier::fromJson(const platform::JsonValue& json,
                                                                                    const JsonDecodeContext& context) {
    auto supplier = strategySupplierCoding().decode(json, context);
    // A strict read returns the stored values untouched. Past this point the tolerant decode has
    // succeeded, which it does for objects alone, so the dereference below has an object to point
    // to.
    if (!supplier || context.reading == JsonReading::strict) return supplier;
    const platform::JsonObject& object = *json.ifObject();
    if (supplier->channelCode) supplier->channelCode = platform::text::lowercased(*supplier->channelCode);
    // Replaces any earlier value, and must follow the lower-casing so that "API" is recognised.
    supplier->sourceType = sourceTypeFor(supplier->channelCode);
    // The written lifetime is already in seconds; the server's older keys are minutes or milliseconds.
    if (!supplier->cacheTtlSeconds) {
        // A raw value of 0 or below leaves the lifetime unset.
        if (auto raw = jsonReadTolerant<double>(object, {"cacheTime", "cacheTtl"})) {
            supplier->cacheTtlSeconds = legacyLifetimeSeconds(*raw);
        }
    }
    const platform::JsonValue* written = object.find("extra");
    const platform::JsonObject* extra = written != nullptr ? written->ifObject() : nullptr;
    // When "extra" is absent or is not an object, the whole supplier object is handed to the
    // capture instead.
    supplier->extra = QORRawJSON::capture(extra != nullptr ? *extra : object, context);
    return supplier;
}

}  // namespace qor
