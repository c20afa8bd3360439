#include "qor/network/RespApp.h"

#include "qor/network/JsonFields.h"

namespace qor {

using namespace wire;

std::string RespApp::toString() const {
    return "RespApp{name='" + name.value_or("") + "', icon='" + icon.value_or("") + "', bundle='" +
           bundle.value_or("") + "', developer='" + developer.value_or("") + "', permission='" +
           permission.value_or("") + "', privacyPolicy='" + privacyPolicy.value_or("") +
           "', size=" + std::to_string(getSize()) + ", imageurl='" + imageurl.value_or("") +
           "', exposureTime=" + std::to_string(getExposureTime()) +
           ", video=" + (video ? video->toString() : std::string("nil")) + "}";
}

JsonValue RespApp::toJson() const {
    JsonObject object;
    putOptional(object, "url", url);
    putOptional(object, "imageurl", imageurl);
    putOptional(object, "exposureTime", exposureTime);
    if (video) object.set("video", video->toJson());
    putOptional(object, "installUrl", installUrl);
    putOptional(object, "name", name);
    putOptional(object, "icon", icon);
    putOptional(object, "bundle", bundle);
    putOptional(object, "size", size);
    putOptional(object, "developer", developer);
    putOptional(object, "permission", permission);
    putOptional(object, "privacyPolicy", privacyPolicy);
    putOptional(object, "appVersion", appVersion);
    putOptional(object, "desc", desc);
    return object;
}

std::expected<RespApp, std::string> RespApp::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "app"));
    RespApp app;
    QOR_WIRE_READ(app.url, optionalString(*object, "url"));
    QOR_WIRE_READ(app.imageurl, optionalString(*object, "imageurl"));
    QOR_WIRE_READ(app.exposureTime, optionalInt(*object, "exposureTime"));
    if (const JsonValue* video = presentValue(*object, "video")) {
        auto decoded = VideoAsset::fromJson(*video);
        if (!decoded) return std::unexpected(nested("video", decoded.error()));
        app.video = std::move(*decoded);
    }
    QOR_WIRE_READ(app.installUrl, optionalString(*object, "installUrl"));
    QOR_WIRE_READ(app.name, optionalString(*object, "name"));
    QOR_WIRE_READ(app.icon, optionalString(*object, "icon"));
    QOR_WIRE_READ(app.bundle, optionalString(*object, "bundle"));
    QOR_WIRE_READ(app.size, optionalInt(*object, "size"));
    QOR_WIRE_READ(app.developer, optionalString(*object, "developer"));
    QOR_WIRE_READ(app.permission, optionalString(*object, "permission"));
    QOR_WIRE_READ(app.privacyPolicy, optionalString(*object, "privacyPolicy"));
    QOR_WIRE_READ(app.appVersion, optionalString(*object, "appVersion"));
    QOR_WIRE_READ(app.desc, optionalString(*object, "desc"));
    return app;
}

}  // namespace qor
