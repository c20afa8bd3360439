/*
 * Maps the device block to and from JSON through one static table that pairs each key with a
 * member, so both writers and the decoder share the same keys and presence rules. toJson builds a
 * tree and fromJson reads one, while writeJson hands the table's writer and an equality test to a
 * shared kept text.
 */
#include "qor/network/DeviceInfo.h"

#include <bit>
#include <cstdint>

#include "qor/base/JsonRecord.h"
#include "qor/network/KeptJsonText.h"

namespace qor {

namespace {

// The algorithm names the hashes, so it goes with them and only with them (even when it is empty).
bool anyHash(const DeviceInfo& info) {
    // Pointers spare a copy of seven strings. A hash added to the table must be added here too, or
    // the algorithm is left out when that hash is the only one set.
    for (const std::string* hash : {&info.oaidHash, &info.androidIdHash, &info.idfaHash, &info.idfvHash, &info.imeiHash,
                                    &info.macHash, &info.caidHash}) {
        if (!hash->empty()) return true;
    }
    return false;
}

// The first 39 keys are required; the later ones may be absent or null and are written only when they hold
// something.
const JsonRecord<DeviceInfo>& deviceInfoCoding() {
    using D = DeviceInfo;
    constexpr auto later = JsonPresence::omitEmpty;
    // Built on the first call, once even when threads race. The anyHash row overrides emptiness:
    // "MD5" with no hash writes nothing, while idfaHash "h" with an empty algorithm writes
    // "hash_algorithm" as "".
    static const JsonRecord<DeviceInfo> coding{
        {"mac", &D::mac},
        {"mac_md5", &D::macMd5},
        {"android_id", &D::androidId},
        {"androidId_md5", &D::androidIdMd5},
        {"oaid", &D::oaid},
        {"oaid_md5", &D::oaidMd5},
        {"imsi", &D::imsi},
        {"idfa", &D::idfa},
        {"idfa_md5", &D::idfaMd5},
        {"openudid", &D::openudid},
        {"idfv", &D::idfv},
        {"imei", &D::imei},
        {"imei_md5", &D::imeiMd5},
        {"caid", &D::caid},
        {"caidVersion", &D::caidVersion},
        {"aaid", &D::aaid},
        {"screenOrientation", &D::screenOrientation},
        {"screenDensity", &D::screenDensity},
        {"screenHeight", &D::screenHeight},
        {"screenWidth", &D::screenWidth},
        {"appstoreVersion", &D::appstoreVersion},
        {"ost", &D::ost},
        {"osv", &D::osv},
        {"device_type", &D::deviceType},
        {"user_agent", &D::userAgent},
        {"ppi", &D::ppi},
        {"make", &D::make},
        {"model", &D::model},
        {"brand", &D::brand},
        {"startup_time", &D::startupTime},
        {"mb_time", &D::mbTime},
        {"mem_total", &D::memTotal},
        {"disk_total", &D::diskTotal},
        {"country_code", &D::countryCode},
        {"local_tz_name", &D::localTzName},
        {"language", &D::language},
        {"phone_name", &D::phoneName},
        {"cpuNum", &D::cpuNum},
        {"paid", &D::paid},
        {"oaid_hash", &D::oaidHash, later},
        {"android_id_hash", &D::androidIdHash, later},
        {"idfa_hash", &D::idfaHash, later},
        {"idfv_hash", &D::idfvHash, later},
        {"imei_hash", &D::imeiHash, later},
        {"mac_hash", &D::macHash, later},
        {"caid_hash", &D::caidHash, later},
        {"hash_algorithm", &D::hashAlgorithm, later, anyHash},
        {"iccid", &D::iccid, later},
        {"meid", &D::meid, later},
        {"device_serial_number", &D::deviceSerialNumber, later},
        {"app_scoped_id", &D::appScopedId, later},
        {"wifi_identifier", &D::wifiIdentifier, later},
        {"runtime_signals", &D::runtimeSignals, later},
        {"sensor_signals", &D::sensorSignals, later},
    };
    return coding;
}

}  // namespace

platform::JsonValue DeviceInfo::toJson() const { return deviceInfoCoding().encode(*this); }
void DeviceInfo::writeJson(platform::JsonTextWriter& out) const {
    const auto same = [](const DeviceInfo& a, const DeviceInfo& b) {
        // The defaulted == takes 0.0 and -0.0 as equal though their texts can differ, so the bits
        // are compared as well. A NaN density may match in bits but still fails a == b, so such a
        // block never counts as the same.
        return std::bit_cast<std::uint64_t>(a.screenDensity) == std::bit_cast<std::uint64_t>(b.screenDensity) && a == b;
    };
    const auto write = [](const DeviceInfo& info, platform::JsonTextWriter& to) { deviceInfoCoding().write(info, to); };
    KeptJsonText<DeviceInfo>::shared().write(*this, out, same, write);
}

// A block with an algorithm and no hash does not survive the round trip: its algorithm comes back
// empty.
std::expected<DeviceInfo, JsonDecodingError> DeviceInfo::fromJson(const platform::JsonValue& value) {
    return deviceInfoCoding().decode(value);
}

}  // namespace qor
