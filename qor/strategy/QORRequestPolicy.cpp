#include "qor/strategy/QORRequestPolicy.h"

#include "qor/base/JsonRecord.h"
#include "qor/strategy/QORAdTypeCoding.h"

namespace qor {

namespace {

// The nested form under the field names. The flat form on a placement reads the same list tolerantly, with
// the placement's keys (its timeout in milliseconds); `flat` converts the timeout and takes the size and the ad
// type on its own.
const JsonRecord<QORRequestPolicy>& requestPolicyCoding() {
    using P = QORRequestPolicy;
    static const JsonRecord<P> coding{
        {"requestTimeoutSeconds", &P::requestTimeoutSeconds, JsonKeys{"timeOut", "timeout", "timeoutMs"}},
        {"adType", &P::adType, strategyAdTypeCoding(), JsonKeys{}},
        {"size", &P::size, JsonKeys{}},
        {"bidfloor", &P::bidfloor, JsonKeys{"bidfloor", "bidFloor"}},
        {"adCount", &P::adCount},
        {"supportDeeplink", &P::supportDeeplink, JsonKeys{"supportDeeplink", "dplink"}},
        {"supportVideo", &P::supportVideo},
        {"supportHtml", &P::supportHtml},
        {"materialTypes", &P::materialTypes},
        {"extra", &P::extra, JsonKeys{}},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORRequestPolicy::toJson() const { return requestPolicyCoding().encode(*this); }

std::expected<QORRequestPolicy, JsonDecodingError> QORRequestPolicy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORRequestPolicy, JsonDecodingError> QORRequestPolicy::fromJson(const platform::JsonValue& json,
                                                                              const JsonDecodeContext& context) {
    return requestPolicyCoding().decode(json, context);
}

QORRequestPolicy QORRequestPolicy::flat(const platform::JsonObject& placement, std::optional<QORAdType> adType,
                                        std::optional<QORRawJSON> extra) {
    QORRequestPolicy policy;
    (void)requestPolicyCoding().decodeInto(policy, placement, {JsonReading::tolerant, nullptr});
    if (policy.requestTimeoutSeconds) *policy.requestTimeoutSeconds /= 1000.0;
    policy.adType = adType;
    const auto width = jsonReadTolerant<std::int64_t>(placement, {"w", "width"});
    const auto height = jsonReadTolerant<std::int64_t>(placement, {"h", "height"});
    if (width && height) policy.size = QORAdSize(*width, *height);
    policy.extra = std::move(extra);
    return policy;
}

}  // namespace qor
