#include "qor/network/AdRequest.h"

#include "qor/network/JsonFields.h"

namespace qor {

using namespace wire;

namespace {

template <class T>
Decoded<T> member(const JsonObject& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr) return std::unexpected(keyNotFound(key));
    if (value->isNull()) return std::unexpected(valueNotFound(key));
    auto decoded = T::fromJson(*value);
    if (!decoded) return std::unexpected(nested(key, decoded.error()));
    return std::move(*decoded);
}

}  // namespace

JsonValue AppInfo::toJson() const {
    return JsonObject{{"id", id}, {"name", name}, {"bundle", bundle}, {"ver", ver}, {"packages", packages}};
}

std::expected<AppInfo, std::string> AppInfo::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "app"));
    AppInfo info;
    QOR_WIRE_READ(info.id, requiredString(*object, "id"));
    QOR_WIRE_READ(info.name, requiredString(*object, "name"));
    QOR_WIRE_READ(info.bundle, requiredString(*object, "bundle"));
    QOR_WIRE_READ(info.ver, requiredString(*object, "ver"));
    QOR_WIRE_READ(info.packages, requiredString(*object, "packages"));
    return info;
}

JsonValue NativeInfo::toJson() const { return JsonObject{{"w", w}, {"h", h}, {"iamount", iamount}}; }

std::expected<NativeInfo, std::string> NativeInfo::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "natives"));
    NativeInfo info;
    QOR_WIRE_READ(info.w, requiredInt(*object, "w"));
    QOR_WIRE_READ(info.h, requiredInt(*object, "h"));
    QOR_WIRE_READ(info.iamount, requiredInt(*object, "iamount"));
    return info;
}

JsonValue ImpInfo::toJson() const {
    return JsonObject{{"id", id},         {"type", type}, {"tagid", tagid},
                      {"dplink", dplink}, {"sp", sp},     {"natives", natives.toJson()}};
}

std::expected<ImpInfo, std::string> ImpInfo::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "imp"));
    ImpInfo info;
    QOR_WIRE_READ(info.id, requiredString(*object, "id"));
    QOR_WIRE_READ(info.type, requiredInt(*object, "type"));
    QOR_WIRE_READ(info.tagid, requiredString(*object, "tagid"));
    QOR_WIRE_READ(info.dplink, requiredInt(*object, "dplink"));
    QOR_WIRE_READ(info.sp, requiredString(*object, "sp"));
    QOR_WIRE_READ(info.natives, member<NativeInfo>(*object, "natives"));
    return info;
}

JsonValue NetworkInfo::toJson() const {
    return JsonObject{{"connection_type", connectionType}, {"ip", ip}, {"ipv6", ipv6}, {"carrier", carrier}};
}

std::expected<NetworkInfo, std::string> NetworkInfo::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "network"));
    NetworkInfo info;
    QOR_WIRE_READ(info.connectionType, requiredInt(*object, "connection_type"));
    QOR_WIRE_READ(info.ip, requiredString(*object, "ip"));
    QOR_WIRE_READ(info.ipv6, requiredString(*object, "ipv6"));
    QOR_WIRE_READ(info.carrier, requiredInt(*object, "carrier"));
    return info;
}

JsonValue GeoInfo::toJson() const {
    return JsonObject{{"lat", lat},         {"lon", lon},       {"type", type},
                      {"country", country}, {"region", region}, {"city", city}};
}

std::expected<GeoInfo, std::string> GeoInfo::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "geo"));
    GeoInfo info;
    QOR_WIRE_READ(info.lat, requiredDouble(*object, "lat"));
    QOR_WIRE_READ(info.lon, requiredDouble(*object, "lon"));
    QOR_WIRE_READ(info.type, requiredInt(*object, "type"));
    QOR_WIRE_READ(info.country, requiredString(*object, "country"));
    QOR_WIRE_READ(info.region, requiredString(*object, "region"));
    QOR_WIRE_READ(info.city, requiredString(*object, "city"));
    return info;
}

JsonValue UserInfo::toJson() const {
    JsonObject object{{"id", id}};
    putOptional(object, "yob", yob);
    putOptional(object, "gender", gender);
    putOptional(object, "keywords", keywords);
    return object;
}

std::expected<UserInfo, std::string> UserInfo::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "user"));
    UserInfo info;
    QOR_WIRE_READ(info.id, requiredString(*object, "id"));
    QOR_WIRE_READ(info.yob, optionalInt(*object, "yob"));
    QOR_WIRE_READ(info.gender, optionalString(*object, "gender"));
    QOR_WIRE_READ(info.keywords, optionalString(*object, "keywords"));
    return info;
}

JsonValue AdRequest::toJson() const {
    JsonObject object{{"id", id},
                      {"version", version},
                      {"device", device.toJson()},
                      {"network", network.toJson()},
                      {"geo", geo.toJson()},
                      {"app", app.toJson()},
                      {"imp", imp.toJson()}};
    putOptional(object, "bidfloor", bidfloor);
    object.set("user", user.toJson());
    return object;
}

std::expected<AdRequest, std::string> AdRequest::fromJson(const JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "ad request"));
    AdRequest request;
    QOR_WIRE_READ(request.id, requiredString(*object, "id"));
    QOR_WIRE_READ(request.version, requiredString(*object, "version"));
    QOR_WIRE_READ(request.device, member<DeviceInfo>(*object, "device"));
    QOR_WIRE_READ(request.network, member<NetworkInfo>(*object, "network"));
    QOR_WIRE_READ(request.geo, member<GeoInfo>(*object, "geo"));
    QOR_WIRE_READ(request.app, member<AppInfo>(*object, "app"));
    QOR_WIRE_READ(request.imp, member<ImpInfo>(*object, "imp"));
    QOR_WIRE_READ(request.bidfloor, optionalInt(*object, "bidfloor"));
    QOR_WIRE_READ(request.user, member<UserInfo>(*object, "user"));
    return request;
}

std::expected<platform::Bytes, NetworkError> AdRequest::encode() const {
    auto text = toJson().write();
    if (!text) return std::unexpected(NetworkError::jsonEncode(text.error()));
    return platform::Bytes(text->begin(), text->end());
}

std::expected<AdRequest, NetworkError> AdRequest::decode(const platform::Bytes& json) {
    auto value = JsonValue::parse(json);
    if (!value) {
        return std::unexpected(NetworkError::jsonDecode(
            "The data couldn't be read because it isn't in the correct format. (" + value.error() + ")"));
    }
    auto request = fromJson(*value);
    if (!request) return std::unexpected(NetworkError::jsonDecode(request.error()));
    return std::move(*request);
}

}  // namespace qor
