// Internal: the device block of the JSON ad request.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "qor/base/JsonCoding.h"

namespace qor {

namespace platform {
class JsonTextWriter;
}

// The device block of the JSON ad request. Builders give every field; a fact they lack is the empty text or
// zero. The JSON keys mix snake and camel case exactly as the ad service reads them.
struct DeviceInfo {
    std::string mac;                     // "mac"
    std::string macMd5;                  // "mac_md5"
    std::string androidId;               // "android_id"
    std::string androidIdMd5;            // "androidId_md5"
    std::string oaid;                    // "oaid"
    std::string oaidMd5;                 // "oaid_md5"
    std::string imsi;                    // "imsi"
    std::string idfa;                    // "idfa"
    std::string idfaMd5;                 // "idfa_md5"
    std::string openudid;                // "openudid"
    std::string idfv;                    // "idfv"
    std::string imei;                    // "imei"
    std::string imeiMd5;                 // "imei_md5"
    std::string caid;                    // "caid"
    std::string caidVersion;             // "caidVersion"
    std::string aaid;                    // "aaid"
    std::int64_t screenOrientation = 0;  // "screenOrientation": 1 portrait, 2 landscape
    double screenDensity = 0;            // "screenDensity": pixels per point
    std::int64_t screenHeight = 0;       // "screenHeight", pixels
    std::int64_t screenWidth = 0;        // "screenWidth", pixels
    std::string appstoreVersion;         // "appstoreVersion"
    std::int64_t ost = 0;                // "ost"
    std::string osv;                     // "osv"
    std::int64_t deviceType = 0;         // "device_type"
    std::string userAgent;               // "user_agent"
    std::int64_t ppi = 0;                // "ppi"
    std::string make;                    // "make"
    std::string model;                   // "model"
    std::string brand;                   // "brand"
    std::string startupTime;             // "startup_time"
    std::string mbTime;                  // "mb_time"
    std::int64_t memTotal = 0;           // "mem_total"
    std::int64_t diskTotal = 0;          // "disk_total"
    std::string countryCode;             // "country_code"
    std::string localTzName;             // "local_tz_name"
    std::string language;                // "language"
    std::string phoneName;               // "phone_name"
    std::string cpuNum;                  // "cpuNum"
    std::string paid;                    // "paid"
    // Written only when not empty.
    std::string oaidHash;       // "oaid_hash"
    std::string androidIdHash;  // "android_id_hash"
    std::string idfaHash;       // "idfa_hash"
    std::string idfvHash;       // "idfv_hash"
    std::string imeiHash;       // "imei_hash"
    std::string macHash;        // "mac_hash"
    std::string caidHash;       // "caid_hash"
    // "hash_algorithm": "NONE", "MD5" or "SHA256"; written only when one of the seven hashes is.
    std::string hashAlgorithm;
    std::string iccid;               // "iccid"
    std::string meid;                // "meid"
    std::string deviceSerialNumber;  // "device_serial_number"
    std::string appScopedId;         // "app_scoped_id"
    std::string wifiIdentifier;      // "wifi_identifier"
    // Written only when they hold entries.
    std::map<std::string, std::string> runtimeSignals;  // "runtime_signals"
    std::map<std::string, std::string> sensorSignals;   // "sensor_signals"

    bool operator==(const DeviceInfo&) const = default;

    platform::JsonValue toJson() const;
    void writeJson(platform::JsonTextWriter& out) const;
    // Strict for the first 39 keys (present, not null, of their JSON type); the later ones may be absent or null.
    static std::expected<DeviceInfo, JsonDecodingError> fromJson(const platform::JsonValue& value);

    // Android-named device facts. None is collected: identifiers and descriptions are the empty text; only the
    // system's version is real. They read nothing of a record; the context arguments are ignored.
    static std::string getIMEI(const std::any& context = {});
    static std::string getIMSI(const std::any& context = {});
    static std::string getAndroidID(const std::any& context = {});
    static std::string getGUID(const std::any& context = {});
    static std::string getUserAgent(const std::any& context);
    static std::string getUserAgent();
    static std::string getWidevineID();
    static std::string getPseudoID();
    static std::string getPhoneBrand();
    static std::string getPhoneMODEL();
    static std::string getManufacturer();
    static std::string getSysLang();
    static std::string getCountryCode();
    static std::string getCpuType();
    // Present and empty.
    static std::optional<std::string> getCpuModel();
    // Absent.
    static std::optional<std::string> getPhoneSerial();
    // The running system's major version.
    static int getSDKCode();
    // The system's version text ("17.4"), read on the main thread: waits for it from another thread.
    static std::string getOSVersion();
    static bool isEmulator();
};

}  // namespace qor
