/*
 * Converts RespApp to and from JSON through one table that pairs each key with its field, so
 * reading and writing use the same names. The text form is put together separately, so a new field
 * must be added to the table and, if it should be printed, to toString as well.
 */
#include "qor/network/RespApp.h"

#include "qor/base/JsonRecord.h"

namespace qor {

namespace {

// Every key strictly: "size" and "exposureTime" must be JSON numbers.
const JsonRecord<RespApp>& respAppCoding() {
    // Built once, on the first call, and shared by later ones. A field without a row here is
    // neither written nor read.
    static const JsonRecord<RespApp> coding{
        {"url", &RespApp::url},
        {"imageurl", &RespApp::imageurl},
        {"exposureTime", &RespApp::exposureTime},
        {"video", &RespApp::video},
        {"installUrl", &RespApp::installUrl},
        {"name", &RespApp::name},
        {"icon", &RespApp::icon},
        {"bundle", &RespApp::bundle},
        {"size", &RespApp::size},
        {"developer", &RespApp::developer},
        {"permission", &RespApp::permission},
        {"privacyPolicy", &RespApp::privacyPolicy},
        {"appVersion", &RespApp::appVersion},
        {"desc", &RespApp::desc},
    };
    return coding;
}

}  // namespace

void RespApp::setVideo(std::optional<VideoAsset> value) { video = std::move(value); }

std::string RespApp::toString() const {
    // Absent texts print as '' and absent numbers as 0, so the output does not tell absent from
    // empty. The fields url, installUrl, appVersion and desc are not printed.
    return "RespApp{name='" + name.value_or("") + "', icon='" + icon.value_or("") + "', bundle='" +
           bundle.value_or("") + "', developer='" + developer.value_or("") + "', permission='" +
           permission.value_or("") + "', privacyPolicy='" + privacyPolicy.value_or("") +
           "', size=" + std::to_string(getSize()) + ", imageurl='" + imageurl.value_or("") +
           "', exposureTime=" + std::to_string(getExposureTime()) +
           ", video=" + (video ? video->toString() : std::string("nil")) + "}";
}

platform::JsonValue RespApp::toJson() const { return respAppCoding().encode(*this); }

std::expected<RespApp, JsonDecodingError> RespApp::fromJson(const platform::JsonValue& value) {
    return respAppCoding().decode(value);
}

std::expected<RespApp, JsonDecodingError> RespApp::fromJson(const platform::JsonValue& value,
                                                            const JsonDecodeContext& context) {
    // Although `value` is const, its texts may be gone afterwards when the context takes texts, so
    // the caller must not rely on them then.
    return respAppCoding().decode(value, context.strictTakingTexts());
}

}  // namespace qor
