/*
 * Reads and writes display policies through one field table that serves two forms. The nested form
 * is decoded with its values as they stand, while the flat form is read tolerantly from a
 * placement object and then has its units converted. An exposure ratio of 50 therefore stays 50
 * when nested but becomes 0.5 when flat.
 */
#include "qor/strategy/QORDisplayPolicy.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

// The nested form under the field names. The flat form on a placement reads the same list tolerantly, with
// the placement's alternative keys; `flat` converts its units.
const JsonRecord<QORDisplayPolicy>& displayPolicyCoding() {
    using P = QORDisplayPolicy;
    // A key added to a list here is accepted by both forms.
    static const JsonRecord<P> coding{
        {"exposureRatio", &P::exposureRatio, JsonKeys{"exposureRatio", "exposureMinVisiblePercent"}},
        {"exposureDurationMs", &P::exposureDurationMs,
         JsonKeys{"exposureTime", "exposureDurationMs", "exposureMinDurationMs"}},
        {"clickThrottleMs", &P::clickThrottleMs},
        {"closeEnabled", &P::closeEnabled},
        {"skipEnabled", &P::skipEnabled},
        {"skipAfterSeconds", &P::skipAfterSeconds},
        {"countdownSeconds", &P::countdownSeconds},
        {"showTimeoutSeconds", &P::showTimeoutSeconds},
        {"autoPlay", &P::autoPlay, JsonKeys{"autoPlay", "autoplay"}},
        {"muted", &P::muted},
        {"resumeWhenVisible", &P::resumeWhenVisible},
        {"refreshIntervalSeconds", &P::refreshIntervalSeconds, JsonKeys{"refreshIntervalSeconds", "refreshInterval"}},
        {"videoCompleteAutoClose", &P::videoCompleteAutoClose},
        {"rewardOnVideoComplete", &P::rewardOnVideoComplete},
        {"extra", &P::extra, JsonKeys{}},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORDisplayPolicy::toJson() const { return displayPolicyCoding().encode(*this); }

std::expected<QORDisplayPolicy, JsonDecodingError> QORDisplayPolicy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORDisplayPolicy, JsonDecodingError> QORDisplayPolicy::fromJson(const platform::JsonValue& json,
                                                                              const JsonDecodeContext& context) {
    return displayPolicyCoding().decode(json, context);
}

std::int64_t QORDisplayPolicy::normalizedExposureMilliseconds(std::int64_t raw) {
    // A raw 0 gives 1000, 5 gives 5000, 99 gives 99000 and 100 stays 100. The multiplication
    // cannot overflow, as only values below 100 reach it.
    if (raw <= 0) return 1000;
    if (raw < 100) return raw * 1000;
    return raw;
}

QORDisplayPolicy QORDisplayPolicy::flat(const platform::JsonObject& placement, std::optional<QORRawJSON> extra) {
    QORDisplayPolicy policy;
    (void)displayPolicyCoding().decodeInto(policy, placement, {JsonReading::tolerant, nullptr});
    // The comparison is strict, so exactly 1 stays 1, the whole area, and is not taken as one
    // percent.
    if (policy.exposureRatio && *policy.exposureRatio > 1.0) *policy.exposureRatio /= 100.0;
    // An absent duration stays absent; the 1000 ms substitute applies only to a value that was
    // given as 0 or less.
    if (policy.exposureDurationMs)
        policy.exposureDurationMs = normalizedExposureMilliseconds(*policy.exposureDurationMs);
    // Set after decoding, so the caller's value is what the policy ends up with, even when it is
    // empty.
    policy.extra = std::move(extra);
    return policy;
}

}  // namespace qor
