#include "qor/network/DefaultDeviceInfoProvider.h"

#include <string>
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

namespace {

using DeviceText = std::string DeviceInfo::*;
using MediaText = const std::string QORMediaRequestData::*;

// Texts sent as the host gave them. A loop over a table instead of one inlined assignment per field: the load
// runs this code once among much else, and its size is what costs.
constexpr std::pair<DeviceText, MediaText> kCopiedTexts[] = {
    {&DeviceInfo::mac, &QORMediaRequestData::mac},
    {&DeviceInfo::androidId, &QORMediaRequestData::androidID},
    {&DeviceInfo::oaid, &QORMediaRequestData::oaid},
    {&DeviceInfo::imsi, &QORMediaRequestData::imsi},
    {&DeviceInfo::idfa, &QORMediaRequestData::idfa},
    {&DeviceInfo::openudid, &QORMediaRequestData::openUDID},
    {&DeviceInfo::idfv, &QORMediaRequestData::idfv},
    {&DeviceInfo::imei, &QORMediaRequestData::imei},
    {&DeviceInfo::caid, &QORMediaRequestData::caid},
    {&DeviceInfo::caidVersion, &QORMediaRequestData::caidVersion},
    {&DeviceInfo::aaid, &QORMediaRequestData::aaid},
    {&DeviceInfo::userAgent, &QORMediaRequestData::userAgent},
    {&DeviceInfo::make, &QORMediaRequestData::manufacturer},
    {&DeviceInfo::model, &QORMediaRequestData::model},
    {&DeviceInfo::brand, &QORMediaRequestData::brand},
    {&DeviceInfo::countryCode, &QORMediaRequestData::countryCode},
    {&DeviceInfo::localTzName, &QORMediaRequestData::timeZone},
    {&DeviceInfo::language, &QORMediaRequestData::language},
    {&DeviceInfo::paid, &QORMediaRequestData::paid},
    {&DeviceInfo::oaidHash, &QORMediaRequestData::oaidHash},
    {&DeviceInfo::androidIdHash, &QORMediaRequestData::androidIDHash},
    {&DeviceInfo::idfaHash, &QORMediaRequestData::idfaHash},
    {&DeviceInfo::idfvHash, &QORMediaRequestData::idfvHash},
    {&DeviceInfo::imeiHash, &QORMediaRequestData::imeiHash},
    {&DeviceInfo::macHash, &QORMediaRequestData::macHash},
    {&DeviceInfo::caidHash, &QORMediaRequestData::caidHash},
    {&DeviceInfo::iccid, &QORMediaRequestData::iccid},
    {&DeviceInfo::meid, &QORMediaRequestData::meid},
    {&DeviceInfo::deviceSerialNumber, &QORMediaRequestData::deviceSerialNumber},
    {&DeviceInfo::appScopedId, &QORMediaRequestData::appScopedID},
    {&DeviceInfo::wifiIdentifier, &QORMediaRequestData::wifiIdentifier},
};

// The "_md5" fields carry the host's hash only when it is an MD5 one.
constexpr std::pair<DeviceText, MediaText> kMd5Texts[] = {
    {&DeviceInfo::macMd5, &QORMediaRequestData::macHash},
    {&DeviceInfo::androidIdMd5, &QORMediaRequestData::androidIDHash},
    {&DeviceInfo::oaidMd5, &QORMediaRequestData::oaidHash},
    {&DeviceInfo::idfaMd5, &QORMediaRequestData::idfaHash},
    {&DeviceInfo::imeiMd5, &QORMediaRequestData::imeiHash},
};

// Facts the SDK does not gather.
constexpr DeviceText kUngatheredTexts[] = {&DeviceInfo::startupTime, &DeviceInfo::mbTime, &DeviceInfo::phoneName};

}  // namespace

// Assignments throughout, never a new block: texts copied into a reused block keep its room.
void DefaultDeviceInfoProvider::fillDeviceInfo(const QORConfiguration& config, DeviceInfo& info) {
    // The platform's screen record is safe to read from any thread: no hop to the main thread and back per load.
    const platform::Screen screen = platform::Screen::main();
    const QORMediaRequestData& media = config.mediaRequestData;
    const bool md5 = media.hashAlgorithm == QORMediaRequestData::HashAlgorithm::md5;

    for (const auto& [to, from] : kCopiedTexts) info.*to = media.*from;
    for (const auto& [to, from] : kMd5Texts) {
        if (md5) {
            info.*to = media.*from;
        } else {
            (info.*to).clear();
        }
    }
    for (const DeviceText field : kUngatheredTexts) (info.*field).clear();

    info.screenOrientation = screen.height < screen.width ? 2 : 1;
    info.screenDensity = screen.scale;
    info.screenHeight = platform::text::saturatingInt64(screen.height * screen.scale);
    info.screenWidth = platform::text::saturatingInt64(screen.width * screen.scale);
    info.ppi = platform::text::saturatingInt64(screen.scale);
    info.appstoreVersion = config.appVersion;
    info.ost = 3;
    // The human-readable text the process information gives ("Version 17.4 (Build …)"), as the strategy fetch sends.
    platform::OperatingSystem::readVersionString(info.osv);
    info.deviceType = 1;
    info.memTotal = media.totalMemoryBytes;
    info.diskTotal = media.totalDiskBytes;
    if (media.cpuCoreCount >= 1) {
        info.cpuNum = std::to_string(media.cpuCoreCount);
    } else {
        info.cpuNum.clear();
    }
    info.hashAlgorithm = toString(media.hashAlgorithm);
    info.runtimeSignals = media.runtimeSignals;
    info.sensorSignals = media.sensorSignals;
}

}  // namespace qor
