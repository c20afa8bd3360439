#include "qor/strategy/QORStrategySnapshot.h"

#include "qor/strategy/QORAdTypeCoding.h"

namespace qor {

namespace {

template <class T>
std::expected<void, JsonDecodingError> read(const platform::JsonObject& object, std::string_view key, T& field) {
    auto value = jsonDecodeMember<T>(object, key);
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

}  // namespace

platform::JsonValue QORStrategySnapshot::toJson() const {
    platform::JsonObject object;
    object.set("source", std::string(toString(source)));
    jsonEncodeMember(object, "version", version);
    jsonEncodeMember(object, "fetchedAt", fetchedAt);
    jsonEncodeMember(object, "expiresAt", expiresAt);
    object.set("mediaSiteId", mediaSiteId);
    object.set("adType", encodeStrategyAdType(adType));
    jsonEncodeMember(object, "placementEnabled", placementEnabled);
    object.set("requestPolicySummary", requestPolicySummary);
    object.set("displayPolicySummary", displayPolicySummary);
    object.set("reportPolicySummary", reportPolicySummary);
    object.set("supplierSummary", supplierSummary);
    object.set("unitSummary", unitSummary);
    object.set("policyResolutionTrace", policyResolutionTrace);
    object.set("frequencyResult", frequencyResult);
    object.set("fallbackUsed", fallbackUsed);
    object.set("decisionReason", decisionReason);
    jsonEncodeMember(object, "lastError", lastError);
    return object;
}

std::expected<QORStrategySnapshot, JsonDecodingError> QORStrategySnapshot::fromJson(const platform::JsonValue& json) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORStrategySnapshot snapshot;

    std::string sourceText;
    if (auto status = read(*object, "source", sourceText); !status) return std::unexpected(status.error());
    const auto source = fromString<QORStrategySource>(sourceText);
    if (!source) return std::unexpected(JsonDecodingError{{}, "unknown strategy source " + sourceText}.atKey("source"));
    snapshot.source = *source;
    const platform::JsonValue* adType = object->find("adType");
    if (adType == nullptr || adType->isNull()) {
        return std::unexpected(JsonDecodingError{{}, "missing value"}.atKey("adType"));
    }
    snapshot.adType = decodeStrategyAdType(*adType);

    for (auto status : {read(*object, "version", snapshot.version), read(*object, "fetchedAt", snapshot.fetchedAt),
                        read(*object, "expiresAt", snapshot.expiresAt),
                        read(*object, "mediaSiteId", snapshot.mediaSiteId),
                        read(*object, "placementEnabled", snapshot.placementEnabled),
                        read(*object, "requestPolicySummary", snapshot.requestPolicySummary),
                        read(*object, "displayPolicySummary", snapshot.displayPolicySummary),
                        read(*object, "reportPolicySummary", snapshot.reportPolicySummary),
                        read(*object, "supplierSummary", snapshot.supplierSummary),
                        read(*object, "unitSummary", snapshot.unitSummary),
                        read(*object, "policyResolutionTrace", snapshot.policyResolutionTrace),
                        read(*object, "frequencyResult", snapshot.frequencyResult),
                        read(*object, "fallbackUsed", snapshot.fallbackUsed),
                        read(*object, "decisionReason", snapshot.decisionReason),
                        read(*object, "lastError", snapshot.lastError)}) {
        if (!status) return std::unexpected(status.error());
    }
    return snapshot;
}

}  // namespace qor
