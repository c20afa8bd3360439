#include "qor/network/DefaultDeviceInfoProvider.h"

#include <utility>

#include "qor/base/QORConfiguration.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

DeviceInfo DefaultDeviceInfoProvider::makeDeviceInfo(const QORConfiguration& config) {
    DeviceInfo info;
    fillDeviceInfo(config, info);
    return info;
}

// Assignments throughout, never a new block: texts copied into a reused block keep its room.
void DefaultDeviceInfoProvider::fillDeviceInfo(const QORConfiguration& config, DeviceInfo& info) {
    // The platform's screen record is safe to read from any thread: no hop to the main thread and back per load.
    const platform::Screen screen = platform::Screen::main();
    const QORMediaRequestData& media = config.mediaRequestData;
    const bool md5 = media.hashAlgorithm == QORMediaRequestData::HashAlgorithm::md5;
    const auto md5Only = [md5](std::string& field, const std::string& hash) {
        if (md5) {
            field = hash;
        } else {
            field.clear();
        }
    };

    info.mac = media.mac;
    md5Only(info.macMd5, media.macHash);
    info.androidId = media.androidID;
    md5Only(info.androidIdMd5, media.androidIDHash);
    info.oaid = media.oaid;
    md5Only(info.oaidMd5, media.oaidHash);
    info.imsi = media.imsi;
    info.idfa = media.idfa;
    md5Only(info.idfaMd5, media.idfaHash);
    info.openudid = media.openUDID;
    info.idfv = media.idfv;
    info.imei = media.imei;
    md5Only(info.imeiMd5, media.imeiHash);
    info.caid = media.caid;
    info.caidVersion = media.caidVersion;
    info.aaid = media.aaid;
    info.screenOrientation = screen.height < screen.width ? 2 : 1;
    info.screenDensity = screen.scale;
    info.screenHeight = platform::text::saturatingInt64(screen.height * screen.scale);
    info.screenWidth = platform::text::saturatingInt64(screen.width * screen.scale);
    info.appstoreVersion = config.appVersion;
    info.ost = 3;
    // The human-readable text the process information gives ("Version 17.4 (Build …)"), as the strategy fetch sends.
    info.osv = std::move(platform::OperatingSystem::current().versionString);
    info.deviceType = 1;
    info.userAgent = media.userAgent;
    info.ppi = platform::text::saturatingInt64(screen.scale);
    info.make = media.manufacturer;
    info.model = media.model;
    info.brand = media.brand;
    // Facts the SDK does not gather.
    info.startupTime.clear();
    info.mbTime.clear();
    info.phoneName.clear();
    info.memTotal = media.totalMemoryBytes;
    info.diskTotal = media.totalDiskBytes;
    info.countryCode = media.countryCode;
    info.localTzName = media.timeZone;
    info.language = media.language;
    if (media.cpuCoreCount >= 1) {
        info.cpuNum = std::to_string(media.cpuCoreCount);
    } else {
        info.cpuNum.clear();
    }
    info.paid = media.paid;
    info.oaidHash = media.oaidHash;
    info.androidIdHash = media.androidIDHash;
    info.idfaHash = media.idfaHash;
    info.idfvHash = media.idfvHash;
    info.imeiHash = media.imeiHash;
    info.macHash = media.macHash;
    info.caidHash = media.caidHash;
    info.hashAlgorithm = toString(media.hashAlgorithm);
    info.iccid = media.iccid;
    info.meid = media.meid;
    info.deviceSerialNumber = media.deviceSerialNumber;
    info.appScopedId = media.appScopedID;
    info.wifiIdentifier = media.wifiIdentifier;
    info.runtimeSignals = media.runtimeSignals;
    info.sensorSignals = media.sensorSignals;
}

}  // namespace qor
