#include "qor/network/DeviceInfo.h"

#include "qor/network/JsonFields.h"

namespace qor {

using namespace wire;

namespace {

// Fields 1 to 39 in key order, and the optional texts 40 to 52; the reader and writer walk the same tables.
enum class Kind { text, integer, number };
struct Field {
    const char* key;
    Kind kind;
    std::string DeviceInfo::* text = nullptr;
    std::int64_t DeviceInfo::* integer = nullptr;
    double DeviceInfo::* number = nullptr;
};

Field text(const char* key, std::string DeviceInfo::* member) { return {key, Kind::text, member, nullptr, nullptr}; }
Field integer(const char* key, std::int64_t DeviceInfo::* member) {
    return {key, Kind::integer, nullptr, member, nullptr};
}

const std::vector<Field>& requiredFields() {
    static const std::vector<Field> fields = {
        text("mac", &DeviceInfo::mac),
        text("mac_md5", &DeviceInfo::macMd5),
        text("android_id", &DeviceInfo::androidId),
        text("androidId_md5", &DeviceInfo::androidIdMd5),
        text("oaid", &DeviceInfo::oaid),
        text("oaid_md5", &DeviceInfo::oaidMd5),
        text("imsi", &DeviceInfo::imsi),
        text("idfa", &DeviceInfo::idfa),
        text("idfa_md5", &DeviceInfo::idfaMd5),
        text("openudid", &DeviceInfo::openudid),
        text("idfv", &DeviceInfo::idfv),
        text("imei", &DeviceInfo::imei),
        text("imei_md5", &DeviceInfo::imeiMd5),
        text("caid", &DeviceInfo::caid),
        text("caidVersion", &DeviceInfo::caidVersion),
        text("aaid", &DeviceInfo::aaid),
        integer("screenOrientation", &DeviceInfo::screenOrientation),
        Field{"screenDensity", Kind::number, nullptr, nullptr, &DeviceInfo::screenDensity},
        integer("screenHeight", &DeviceInfo::screenHeight),
        integer("screenWidth", &DeviceInfo::screenWidth),
        text("appstoreVersion", &DeviceInfo::appstoreVersion),
        integer("ost", &DeviceInfo::ost),
        text("osv", &DeviceInfo::osv),
        integer("device_type", &DeviceInfo::deviceType),
        text("user_agent", &DeviceInfo::userAgent),
        integer("ppi", &DeviceInfo::ppi),
        text("make", &DeviceInfo::make),
        text("model", &DeviceInfo::model),
        text("brand", &DeviceInfo::brand),
        text("startup_time", &DeviceInfo::startupTime),
        text("mb_time", &DeviceInfo::mbTime),
        integer("mem_total", &DeviceInfo::memTotal),
        integer("disk_total", &DeviceInfo::diskTotal),
        text("country_code", &DeviceInfo::countryCode),
        text("local_tz_name", &DeviceInfo::localTzName),
        text("language", &DeviceInfo::language),
        text("phone_name", &DeviceInfo::phoneName),
        text("cpuNum", &DeviceInfo::cpuNum),
        text("paid", &DeviceInfo::paid),
    };
    return fields;
}

struct OptionalText {
    const char* key;
    std::string DeviceInfo::* member;
};

constexpr OptionalText kHashFields[] = {
    {"oaid_hash", &DeviceInfo::oaidHash}, {"android_id_hash", &DeviceInfo::androidIdHash},
    {"idfa_hash", &DeviceInfo::idfaHash}, {"idfv_hash", &DeviceInfo::idfvHash},
    {"imei_hash", &DeviceInfo::imeiHash}, {"mac_hash", &DeviceInfo::macHash},
    {"caid_hash", &DeviceInfo::caidHash},
};

constexpr OptionalText kLaterFields[] = {
    {"hash_algorithm", &DeviceInfo::hashAlgorithm},
    {"iccid", &DeviceInfo::iccid},
    {"meid", &DeviceInfo::meid},
    {"device_serial_number", &DeviceInfo::deviceSerialNumber},
    {"app_scoped_id", &DeviceInfo::appScopedId},
    {"wifi_identifier", &DeviceInfo::wifiIdentifier},
};

}  // namespace

platform::JsonValue DeviceInfo::toJson() const {
    JsonObject object;
    for (const auto& field : requiredFields()) {
        switch (field.kind) {
            case Kind::text: object.set(field.key, JsonValue(this->*field.text)); break;
            case Kind::integer: object.set(field.key, JsonValue(this->*field.integer)); break;
            case Kind::number: object.set(field.key, JsonValue(this->*field.number)); break;
        }
    }
    bool anyHash = false;
    for (const auto& field : kHashFields) {
        if (!(this->*field.member).empty()) {
            object.set(field.key, JsonValue(this->*field.member));
            anyHash = true;
        }
    }
    // The algorithm names the hashes, so it goes with them and only with them (even when it is empty).
    if (anyHash) object.set("hash_algorithm", JsonValue(hashAlgorithm));
    for (const auto& field : kLaterFields) {
        if (field.member == &DeviceInfo::hashAlgorithm) continue;
        if (!(this->*field.member).empty()) object.set(field.key, JsonValue(this->*field.member));
    }
    if (!runtimeSignals.empty()) object.set("runtime_signals", stringMap(runtimeSignals));
    if (!sensorSignals.empty()) object.set("sensor_signals", stringMap(sensorSignals));
    return JsonValue(std::move(object));
}

std::expected<DeviceInfo, std::string> DeviceInfo::fromJson(const platform::JsonValue& value) {
    const JsonObject* object = nullptr;
    QOR_WIRE_READ(object, objectOf(value, "device"));
    DeviceInfo info;
    for (const auto& field : requiredFields()) {
        switch (field.kind) {
            case Kind::text: QOR_WIRE_READ(info.*field.text, requiredString(*object, field.key)); break;
            case Kind::integer: QOR_WIRE_READ(info.*field.integer, requiredInt(*object, field.key)); break;
            case Kind::number: QOR_WIRE_READ(info.*field.number, requiredDouble(*object, field.key)); break;
        }
    }
    std::optional<std::string> text;
    for (const auto& field : kHashFields) {
        QOR_WIRE_READ(text, optionalString(*object, field.key));
        info.*field.member = text.value_or("");
    }
    for (const auto& field : kLaterFields) {
        QOR_WIRE_READ(text, optionalString(*object, field.key));
        info.*field.member = text.value_or("");
    }
    std::optional<std::map<std::string, std::string>> map;
    QOR_WIRE_READ(map, optionalStringMap(*object, "runtime_signals"));
    info.runtimeSignals = map.value_or(std::map<std::string, std::string>{});
    QOR_WIRE_READ(map, optionalStringMap(*object, "sensor_signals"));
    info.sensorSignals = map.value_or(std::map<std::string, std::string>{});
    return info;
}

}  // namespace qor
