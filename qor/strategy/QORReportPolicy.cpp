#include "qor/strategy/QORReportPolicy.h"

#include "qor/util/JsonRecord.h"

namespace qor {

namespace {

using P = QORReportPolicy;

const JsonRecord<P>& coding() {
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

platform::JsonValue QORReportPolicy::toJson() const { return coding().encode(*this); }

std::expected<QORReportPolicy, JsonDecodingError> QORReportPolicy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORReportPolicy, JsonDecodingError> QORReportPolicy::fromJson(const platform::JsonValue& json,
                                                                           const JsonDecodeContext& context) {
    return coding().decode(json, context);
}

}  // namespace qor
