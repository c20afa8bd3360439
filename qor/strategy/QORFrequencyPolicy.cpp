/*
 * Maps a frequency policy to and from JSON through one table of key and member pairs, so writing
 * and reading agree on the key names. The one-argument fromJson hands a default context to the
 * two-argument one, which does the decoding.
 */
#include "qor/strategy/QORFrequencyPolicy.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

const JsonRecord<QORFrequencyPolicy>& frequencyPolicyCoding() {
    using P = QORFrequencyPolicy;
    // Built on the first call and shared by later ones; C++ makes the initialisation of a
    // function-local static thread-safe. A new field needs a row here to be written and read.
    static const JsonRecord<P> coding{
        {"maxRequestPerMinute", &P::maxRequestPerMinute},
        {"maxShowPerSession", &P::maxShowPerSession},
        {"minShowIntervalSeconds", &P::minShowIntervalSeconds},
        {"maxClickPerMinute", &P::maxClickPerMinute},
        {"maxRewardPerSession", &P::maxRewardPerSession},
        {"maxRefreshPerSession", &P::maxRefreshPerSession},
        {"minRefreshIntervalSeconds", &P::minRefreshIntervalSeconds},
        {"extra", &P::extra},
    };
    return coding;
}

}  // namespace

platform::JsonValue QORFrequencyPolicy::toJson() const { return frequencyPolicyCoding().encode(*this); }

std::expected<QORFrequencyPolicy, JsonDecodingError> QORFrequencyPolicy::fromJson(const platform::JsonValue& json) {
    return fromJson(json, JsonDecodeContext());
}

std::expected<QORFrequencyPolicy, JsonDecodingError> QORFrequencyPolicy::fromJson(const platform::JsonValue& json,
                                                                                  const JsonDecodeContext& context) {
    return frequencyPolicyCoding().decode(json, context);
}

}  // namespace qor
