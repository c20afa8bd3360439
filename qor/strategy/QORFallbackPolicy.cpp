/*
 * Converts fallback policies to and from JSON through one table that pairs each key with a field.
 * The nested form and the flat form share that table, so a key added there takes effect in
 * encoding and in both ways of reading.
 */
#include "qor/strategy/QORFallbackPolicy.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

// The nested form; the flat form on a placement reads the same keys tolerantly.
const JsonRecord<QORFallbackPolicy>& fallbackPolicyCoding() {
    using P = QORFallbackPolicy;
    // Built once on the first call and then shared; C++ makes the initialisation of a local static
    // thread-safe.
    static const JsonRecord<P> coding{
        {"allowStaleCache", &P::allowStaleCache},
        {"allowLocalDefault", &P::allowLocalDefault},
        {"defaultRequestTimeoutSeconds", &P::defaultRequestTimeoutSeconds},
        {"defaultExposureRatio", &P::defaultExposureRatio},
        {"defaultExposureDurationMs", &P::defaultExposureDurationMs},
        {"defaultBannerRefreshIntervalSeconds", &P::defaultBannerRefreshIntervalSeconds},
        {"extra", &P::extra, JsonKeys{}},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORFallbackPolicy::toJson() const { return fallbackPolicyCoding().encode(*this); }

std::expected<QORFallbackPolicy, JsonDecodingError> QORFallbackPolicy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORFallbackPolicy, JsonDecodingError> QORFallbackPolicy::fromJson(const platform::JsonValue& json,
                                                                                const JsonDecodeContext& context) {
    return fallbackPolicyCoding().decode(json, context);
}

QORFallbackPolicy QORFallbackPolicy::flat(const platform::JsonObject& placement, std::optional<QORRawJSON> extra) {
    QORFallbackPolicy policy;
    (void)fallbackPolicyCoding().decodeInto(policy, placement, {JsonReading::tolerant, nullptr});
    // Set after decoding, so the caller's value replaces whatever the table's "extra" entry may
    // have read. An empty optional clears the field.
    policy.extra = std::move(extra);
    return policy;
}

}  // namespace qor
