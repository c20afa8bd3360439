#include "qor/strategy/QORRequestPolicy.h"

#include "qor/strategy/QORLenientDecoding.h"
#include "qor/strategy/QORStrategyCoding.h"

namespace qor {

using namespace strategy_coding;

platform::JsonValue QORRequestPolicy::toJson() const {
    platform::JsonObject object;
    write(object, "requestTimeoutSeconds", requestTimeoutSeconds);
    writeAdType(object, "adType", adType);
    write(object, "size", size);
    write(object, "bidfloor", bidfloor);
    write(object, "adCount", adCount);
    write(object, "supportDeeplink", supportDeeplink);
    write(object, "supportVideo", supportVideo);
    write(object, "supportHtml", supportHtml);
    write(object, "materialTypes", materialTypes);
    write(object, "extra", extra);
    return object;
}

std::expected<QORRequestPolicy, JsonDecodingError> QORRequestPolicy::fromJson(const platform::JsonValue& json) {
    return decode(json, QORRawJSONSource());
}

std::expected<QORRequestPolicy, JsonDecodingError> QORRequestPolicy::decode(const platform::JsonValue& json,
                                                                           const QORRawJSONSource& source) {
    const platform::JsonObject* object = json.ifObject();
    if (object == nullptr) return std::unexpected(jsonTypeMismatch("an object", json));
    QORRequestPolicy policy;
    QOR_STRATEGY_TRY(readStrict(*object, "requestTimeoutSeconds", policy.requestTimeoutSeconds));
    readAdType(*object, "adType", policy.adType);
    QOR_STRATEGY_TRY(readStrict(*object, "size", policy.size));
    QOR_STRATEGY_TRY(readStrict(*object, "bidfloor", policy.bidfloor));
    QOR_STRATEGY_TRY(readStrict(*object, "adCount", policy.adCount));
    QOR_STRATEGY_TRY(readStrict(*object, "supportDeeplink", policy.supportDeeplink));
    QOR_STRATEGY_TRY(readStrict(*object, "supportVideo", policy.supportVideo));
    QOR_STRATEGY_TRY(readStrict(*object, "supportHtml", policy.supportHtml));
    QOR_STRATEGY_TRY(readStrict(*object, "materialTypes", policy.materialTypes));
    QOR_STRATEGY_TRY(readRaw(*object, "extra", policy.extra, source));
    return policy;
}

QORRequestPolicy QORRequestPolicy::flat(const platform::JsonObject& placement, std::optional<QORAdType> adType,
                                        std::optional<QORRawJSON> extra) {
    QORRequestPolicy policy;
    if (auto milliseconds = decodeLenientDouble(placement, {"timeOut", "timeout", "timeoutMs"})) {
        policy.requestTimeoutSeconds = *milliseconds / 1000.0;
    }
    policy.adType = adType;
    const auto width = decodeLenientInteger(placement, {"w", "width"});
    const auto height = decodeLenientInteger(placement, {"h", "height"});
    if (width && height) policy.size = QORAdSize(*width, *height);
    policy.bidfloor = decodeLenientDouble(placement, {"bidfloor", "bidFloor"});
    policy.adCount = decodeLenientInteger(placement, {"adCount"});
    policy.supportDeeplink = decodeLenientBool(placement, {"supportDeeplink", "dplink"});
    policy.supportVideo = decodeLenientBool(placement, {"supportVideo"});
    policy.supportHtml = decodeLenientBool(placement, {"supportHtml"});
    policy.materialTypes = decodeLenientTextArray(placement, {"materialTypes"});
    policy.extra = std::move(extra);
    return policy;
}

}  // namespace qor
