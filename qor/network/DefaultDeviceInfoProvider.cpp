#include "qor/network/DefaultDeviceInfoProvider.h"

#include <utility>

#include "qor/base/QORConfiguration.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/device/Screen.h"
#include "qor/platform/text/NumberText.h"

namespace qor {

DeviceInfo DefaultDeviceInfoProvider::makeDeviceInfo(const QORConfiguration& config) {
    // The platform's screen record is safe to read from any thread: no hop to the main thread and back per load.
    const platform::Screen screen = platform::Screen::main();
    const QORMediaRequestData& media = config.mediaRequestData;
    const bool md5 = media.hashAlgorithm == QORMediaRequestData::HashAlgorithm::md5;

    DeviceInfo info;
    info.mac = media.mac;
    info.macMd5 = md5 ? media.macHash : "";
    info.androidId = media.androidID;
    info.androidIdMd5 = md5 ? media.androidIDHash : "";
    info.oaid = media.oaid;
    info.oaidMd5 = md5 ? media.oaidHash : "";
    info.imsi = media.imsi;
    info.idfa = media.idfa;
    info.idfaMd5 = md5 ? media.idfaHash : "";
    info.openudid = media.openUDID;
    info.idfv = media.idfv;
    info.imei = media.imei;
    info.imeiMd5 = md5 ? media.imeiHash : "";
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
    info.memTotal = media.totalMemoryBytes;
    info.diskTotal = media.totalDiskBytes;
    info.countryCode = media.countryCode;
    info.localTzName = media.timeZone;
    info.language = media.language;
    info.cpuNum = media.cpuCoreCount >= 1 ? std::to_string(media.cpuCoreCount) : "";
    info.paid = media.paid;
    info.oaidHash = media.oaidHash;
    info.androidIdHash = media.androidIDHash;
    info.idfaHash = media.idfaHash;
    info.idfvHash = media.idfvHash;
    info.imeiHash = media.imeiHash;
    info.macHash = media.macHash;
    info.caidHash = media.caidHash;
    info.hashAlgorithm = std::string(toString(media.hashAlgorithm));
    info.iccid = media.iccid;
    info.meid = media.meid;
    info.deviceSerialNumber = media.deviceSerialNumber;
    info.appScopedId = media.appScopedID;
    info.wifiIdentifier = media.wifiIdentifier;
    info.runtimeSignals = media.runtimeSignals;
    info.sensorSignals = media.sensorSignals;
    return info;
}

}  // namespace qor
