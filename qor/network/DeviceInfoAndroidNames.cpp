/*
 * Answers the Android-named getters with fixed values, except for the two version calls, which
 * read the current operating system record. The fixed ones touch no shared state, while
 * getOSVersion hands its read to the main thread.
 */
#include "qor/network/DeviceInfo.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {

std::string DeviceInfo::getIMEI(const std::any&) { return {}; }
std::string DeviceInfo::getIMSI(const std::any&) { return {}; }
std::string DeviceInfo::getAndroidID(const std::any&) { return {}; }
std::string DeviceInfo::getGUID(const std::any&) { return {}; }
std::string DeviceInfo::getUserAgent(const std::any&) { return {}; }
std::string DeviceInfo::getUserAgent() { return {}; }
std::string DeviceInfo::getWidevineID() { return {}; }
std::string DeviceInfo::getPseudoID() { return {}; }
std::string DeviceInfo::getPhoneBrand() { return {}; }
std::string DeviceInfo::getPhoneMODEL() { return {}; }
std::string DeviceInfo::getManufacturer() { return {}; }
std::string DeviceInfo::getSysLang() { return {}; }
std::string DeviceInfo::getCountryCode() { return {}; }
std::string DeviceInfo::getCpuType() { return {}; }
// The explicit std::string() matters: returning {} would give an optional without a value.
std::optional<std::string> DeviceInfo::getCpuModel() { return std::string(); }
std::optional<std::string> DeviceInfo::getPhoneSerial() { return std::nullopt; }
int DeviceInfo::getSDKCode() { return platform::OperatingSystem::current().version.major; }

std::string DeviceInfo::getOSVersion() {
    // The caller blocks until the main thread has run this, so it must not hold a lock the main
    // thread may be waiting for.
    return platform::runOnMainSync([] { return platform::OperatingSystem::current().systemVersion(); });
}

bool DeviceInfo::isEmulator() { return true; }

}  // namespace qor
