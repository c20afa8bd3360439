/*
 * Converts the report policy to and from JSON through one table of keys and fields, so both
 * directions use the same names.
 */
#include "qor/strategy/QORReportPolicy.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

// A field missing from this table would be neither written nor read, yet the defaulted comparison
// would still include it, so a stored policy might not read back equal. The table is built on the
// first call and then reused.
const JsonRecord<QORReportPolicy>& reportPolicyCoding() {
    using P = QORReportPolicy;
    static const JsonRecord<P> coding{
        {"enableExposure", &P::enableExposure},
        {"enableClick", &P::enableClick},
        {"enableClose", &P::enableClose},
        {"enableVideoEvents", &P::enableVideoEvents},
        {"enableReward", &P::enableReward},
        {"enableWinLoss", &P::enableWinLoss},
        {"dedupeWindowSeconds", &P::dedupeWindowSeconds},
        {"requiredMacros", &P::requiredMacros},
        {"extra", &P::extra},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORReportPolicy::toJson() const { return reportPolicyCoding().encode(*this); }

std::expected<QORReportPolicy, JsonDecodingError> QORReportPolicy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORReportPolicy, JsonDecodingError> QORReportPolicy::fromJson(const platform::JsonValue& json,
                                                                            const JsonDecodeContext& context) {
    return reportPolicyCoding().decode(json, context);
}

}  // namespace qor
