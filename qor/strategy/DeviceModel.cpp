/*
 * Fills the older device model from a device record and turns it back into a smaller one. Reading
 * the device goes through initialize, which has a provider make the record and passes it to
 * populate; toDeviceInfo goes the other way and copies nine fields.
 */
#include "qor/strategy/DeviceModel.h"

#include "qor/base/QORConfiguration.h"
#include "qor/network/DefaultDeviceInfoProvider.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/strategy/LegacyDefaultConfiguration.h"
#include "qor/util/StringHashUtils.h"

namespace qor {

std::string DeviceModel::defaultMacMd5() { return StringHashUtils::md5("02:00:00:00:00:00"); }

std::int64_t DeviceModel::currentMajorOSVersion() { return platform::OperatingSystem::current().version.major; }

// The context argument is not used. Without a configuration the legacy defaults steer the
// provider.
void DeviceModel::initialize(IgnoredContext, const std::optional<QORConfiguration>& config) {
    DefaultDeviceInfoProvider provider;
    populate(provider.makeDeviceInfo(config ? *config : legacyDefaultConfiguration()));
}

// Plain overwriting: an empty value in the record replaces what the model held, the default MAC
// included. The hash is copied as given, not computed from the address.
void DeviceModel::populate(const DeviceInfo& info) {
    mac_ = info.mac;
    macMd5_ = info.macMd5;
    androidId_ = info.androidId;
    androidIdMd5_ = info.androidIdMd5;
    oaid_ = info.oaid;
    oaidMd5_ = info.oaidMd5;
    imsi_ = info.imsi;
    idfa_ = info.idfa;
    idfaMd5_ = info.idfaMd5;
    openudid_ = info.openudid;
    idfv_ = info.idfv;
    imei_ = info.imei;
    imeiMd5_ = info.imeiMd5;
    caid_ = info.caid;
    caidVersion_ = info.caidVersion;
    aaid_ = info.aaid;
    screenOrientation_ = info.screenOrientation;
    screenDensity_ = info.screenDensity;
    screenHeight_ = info.screenHeight;
    screenWidth_ = info.screenWidth;
    appstoreVersion_ = info.appstoreVersion;
    ost_ = info.ost;
    osv_ = info.osv;
    deviceType_ = info.deviceType;
    userAgent_ = info.userAgent;
    ppi_ = info.ppi;
    make_ = info.make;
    model_ = info.model;
    brand_ = info.brand;
    countryCode_ = info.countryCode;
    localTzName_ = info.localTzName;
    language_ = info.language;
    startupTime_ = info.startupTime;
    mbTime_ = info.mbTime;
    memTotal_ = info.memTotal;
    diskTotal_ = info.diskTotal;
    phoneName_ = info.phoneName;
    cpuNum_ = info.cpuNum;
    paid_ = info.paid;
}

// A field added to populate does not go out by itself; it would have to be listed here too.
DeviceInfo DeviceModel::toDeviceInfo() const {
    DeviceInfo info;
    info.screenOrientation = screenOrientation_;
    info.screenDensity = screenDensity_;
    info.screenHeight = screenHeight_;
    info.screenWidth = screenWidth_;
    info.appstoreVersion = appstoreVersion_;
    info.ost = ost_;
    info.osv = osv_;
    info.deviceType = deviceType_;
    info.ppi = ppi_;
    return info;
}

}  // namespace qor
