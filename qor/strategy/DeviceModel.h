// Internal: the device part of the older request description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/network/DeviceInfo.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// The forward declaration is enough for the reference in initialize; code that builds the optional
// needs the full type.
struct QORConfiguration;

// The device part of the older request description. It may hold identifiers, but its conversion sends only the
// screen and operating-system facts: no identifier, user agent, memory or disk size ever leaves through it.
// Setters only store (setting the MAC address leaves its MD5 as it was).
class DeviceModel {
public:
    // Not an empty model: it starts with a placeholder MAC and its hash, a density of 1.0, OS type
    // 3, device type 1 and the running system's major version.
    DeviceModel() = default;
    // The defaults, then the record's fields copied in.
    explicit DeviceModel(const DeviceInfo& info) { populate(info); }

    // The text getters return a reference to the member: it is valid as long as the model lives
    // and shows the new text after a setter or populate. Copy it to keep the old value.
    const std::string& getMac() const { return mac_; }
    // To keep the pair consistent, call setMac_md5 with the new hash as well. The text setters
    // take their value by copy and move it in, so a temporary is not copied.
    void setMac(std::string value) { mac_ = std::move(value); }
    const std::string& getMac_md5() const { return macMd5_; }
    // Stored as given and not compared with the address.
    void setMac_md5(std::string value) { macMd5_ = std::move(value); }
    const std::string& getAndroid_id() const { return androidId_; }
    void setAndroid_id(std::string value) { androidId_ = std::move(value); }
    const std::string& getAndroidId_md5() const { return androidIdMd5_; }
    void setAndroidId_md5(std::string value) { androidIdMd5_ = std::move(value); }
    const std::string& getOaid() const { return oaid_; }
    void setOaid(std::string value) { oaid_ = std::move(value); }
    const std::string& getOaid_md5() const { return oaidMd5_; }
    void setOaid_md5(std::string value) { oaidMd5_ = std::move(value); }
    const std::string& getImsi() const { return imsi_; }
    void setImsi(std::string value) { imsi_ = std::move(value); }
    // Like the other identifiers here it can be read back from the model, but toDeviceInfo leaves
    // it out.
    const std::string& getIdfa() const { return idfa_; }
    void setIdfa(std::string value) { idfa_ = std::move(value); }
    const std::string& getIdfa_md5() const { return idfaMd5_; }
    void setIdfa_md5(std::string value) { idfaMd5_ = std::move(value); }
    const std::string& getOpenudid() const { return openudid_; }
    void setOpenudid(std::string value) { openudid_ = std::move(value); }
    const std::string& getIdfv() const { return idfv_; }
    void setIdfv(std::string value) { idfv_ = std::move(value); }
    const std::string& getImei() const { return imei_; }
    void setImei(std::string value) { imei_ = std::move(value); }
    const std::string& getImei_md5() const { return imeiMd5_; }
    void setImei_md5(std::string value) { imeiMd5_ = std::move(value); }
    const std::string& getCaid() const { return caid_; }
    void setCaid(std::string value) { caid_ = std::move(value); }
    const std::string& getCaidVersion() const { return caidVersion_; }
    void setCaidVersion(std::string value) { caidVersion_ = std::move(value); }
    const std::string& getAaid() const { return aaid_; }
    void setAaid(std::string value) { aaid_ = std::move(value); }
    // The numeric setters check no range; a negative or zero size is stored and passed on by
    // toDeviceInfo.
    std::int64_t getScreenOrientation() const { return screenOrientation_; }
    void setScreenOrientation(std::int64_t value) { screenOrientation_ = value; }
    double getScreen_density() const { return screenDensity_; }
    void setScreenDensity(double value) { screenDensity_ = value; }
    std::int64_t getScreenHeight() const { return screenHeight_; }
    void setScreenHeight(std::int64_t value) { screenHeight_ = value; }
    std::int64_t getScreenWidth() const { return screenWidth_; }
    void setScreenWidth(std::int64_t value) { screenWidth_ = value; }
    // One of the few texts that toDeviceInfo passes on; the other is the OS version.
    const std::string& getAppstoreVersion() const { return appstoreVersion_; }
    void setAppstoreVersion(std::string value) { appstoreVersion_ = std::move(value); }
    std::int64_t getOst() const { return ost_; }
    void setOst(std::int64_t value) { ost_ = value; }
    // The version text, kept apart from the major version in getOsl: setting one does not change
    // the other.
    const std::string& getOsv() const { return osv_; }
    void setOsv(std::string value) { osv_ = std::move(value); }
    std::int64_t getDevice_type() const { return deviceType_; }
    void setDevice_type(std::int64_t value) { deviceType_ = value; }
    const std::string& getUser_agent() const { return userAgent_; }
    void setUser_agent(std::string value) { userAgent_ = std::move(value); }
    std::int64_t getPpi() const { return ppi_; }
    void setPpi(std::int64_t value) { ppi_ = value; }
    // Make, model and brand are taken from the record but are not among the fields toDeviceInfo
    // gives back.
    const std::string& getMake() const { return make_; }
    void setMake(std::string value) { make_ = std::move(value); }
    const std::string& getModel() const { return model_; }
    void setModel(std::string value) { model_ = std::move(value); }
    const std::string& getBrand() const { return brand_; }
    void setBrand(std::string value) { brand_ = std::move(value); }
    // This field and the nine after it, up to the update mark, are changed by their setters alone:
    // they start empty, and populate does not touch them.
    const std::string& getHwoaid() const { return hwoaid_; }
    void setHwoaid(std::string value) { hwoaid_ = std::move(value); }
    const std::string& getHwisTrackingEnabled() const { return hwisTrackingEnabled_; }
    void setHwisTrackingEnabled(std::string value) { hwisTrackingEnabled_ = std::move(value); }
    const std::string& getHwverCodeOfHms() const { return hwverCodeOfHms_; }
    void setHwverCodeOfHms(std::string value) { hwverCodeOfHms_ = std::move(value); }
    const std::string& getHwclientTime() const { return hwclientTime_; }
    void setHwclientTime(std::string value) { hwclientTime_ = std::move(value); }
    const std::string& getHwverCodeOfAG() const { return hwverCodeOfAG_; }
    void setHwverCodeOfAG(std::string value) { hwverCodeOfAG_ = std::move(value); }
    const std::string& getRomversion() const { return romversion_; }
    void setRomversion(std::string value) { romversion_ = std::move(value); }
    const std::string& getElapsetime() const { return elapsetime_; }
    void setElapsetime(std::string value) { elapsetime_ = std::move(value); }
    const std::string& getSyscompilingtime() const { return syscompilingtime_; }
    void setSyscompilingtime(std::string value) { syscompilingtime_ = std::move(value); }
    const std::string& getBoot_mark() const { return bootMark_; }
    void setBoot_mark(std::string value) { bootMark_ = std::move(value); }
    const std::string& getUpdateMark() const { return updateMark_; }
    void setUpdateMark(std::string value) { updateMark_ = std::move(value); }
    // From here to getMb_time the values come from the record again, so a later populate replaces
    // what a setter stored.
    const std::string& getCountry_code() const { return countryCode_; }
    void setCountry_code(std::string value) { countryCode_ = std::move(value); }
    const std::string& getLocal_tz_name() const { return localTzName_; }
    void setLocal_tz_name(std::string value) { localTzName_ = std::move(value); }
    const std::string& getLanguage() const { return language_; }
    void setLanguage(std::string value) { language_ = std::move(value); }
    const std::string& getStartup_time() const { return startupTime_; }
    void setStartup_time(std::string value) { startupTime_ = std::move(value); }
    const std::string& getMb_time() const { return mbTime_; }
    void setMb_time(std::string value) { mbTime_ = std::move(value); }
    // Not taken from the record, unlike the startup time above: it stays empty until set.
    const std::string& getSys_init_time() const { return sysInitTime_; }
    void setSys_init_time(std::string value) { sysInitTime_ = std::move(value); }
    // The major version of the system this code runs on, unless set. Populating from a record with
    // OS version "16.2" on a system of major version 17 leaves 17 here.
    std::int64_t getOsl() const { return osl_; }
    void setOsl(std::int64_t value) { osl_ = value; }

    // Fills the model from the default device provider for the configuration (the legacy defaults when none).
    // The provider reads the screen on the main thread and waits for it.
    void initialize(IgnoredContext context, const std::optional<QORConfiguration>& config);
    // Copies the fields the record shares with the model; the Huawei-specific and boot fields and the OS level
    // stay as they are, and the record's hashes and other identifiers are not taken.
    void populate(const DeviceInfo& info);
    // The screen, app store version, OS type and version, device type and ppi; every other field empty or 0.
    DeviceInfo toDeviceInfo() const;

private:
    // Static, so the initializer of macMd5_ can call it while the object is still being built. It
    // hashes the same literal that mac_ starts with; change both together.
    static std::string defaultMacMd5();
    // Asked anew for each model that is constructed.
    static std::int64_t currentMajorOSVersion();

    // Stands until setMac or populate replaces it, and populate does so even with an empty text.
    std::string mac_ = "02:00:00:00:00:00";
    // Computed at each construction, also by the constructor that takes a record and overwrites it
    // at once.
    std::string macMd5_ = defaultMacMd5();
    std::string androidId_;
    std::string androidIdMd5_;
    std::string oaid_;
    std::string oaidMd5_;
    std::string imsi_;
    std::string idfa_;
    std::string idfaMd5_;
    std::string openudid_;
    std::string idfv_;
    std::string imei_;
    std::string imeiMd5_;
    std::string caid_;
    std::string caidVersion_;
    std::string aaid_;
    std::int64_t screenOrientation_ = 0;
    // Starts at 1.0 rather than 0, so a model that was never filled still gives a usable scale.
    double screenDensity_ = 1.0;
    std::int64_t screenHeight_ = 0;
    std::int64_t screenWidth_ = 0;
    std::string appstoreVersion_;
    // Passed on by toDeviceInfo, so even an untouched model gives a record with OS type 3 and,
    // from deviceType_ below, device type 1.
    std::int64_t ost_ = 3;
    std::string osv_;
    std::int64_t deviceType_ = 1;
    std::string userAgent_;
    std::int64_t ppi_ = 0;
    std::string make_;
    std::string model_;
    std::string brand_;
    std::string hwoaid_;
    std::string hwisTrackingEnabled_;
    std::string hwverCodeOfHms_;
    std::string hwclientTime_;
    std::string hwverCodeOfAG_;
    std::string romversion_;
    std::string elapsetime_;
    std::string syscompilingtime_;
    std::string bootMark_;
    std::string updateMark_;
    std::string countryCode_;
    std::string localTzName_;
    std::string language_;
    std::string startupTime_;
    std::string mbTime_;
    std::string sysInitTime_;
    // Set from the running system and not from osv_, which starts empty.
    std::int64_t osl_ = currentMajorOSVersion();
    // This and the four fields after it are written by populate alone. They have no accessors, and
    // toDeviceInfo does not copy them, which keeps memory and disk sizes out of the record it
    // returns.
    std::int64_t memTotal_ = 0;
    std::int64_t diskTotal_ = 0;
    std::string phoneName_;
    std::string cpuNum_;
    std::string paid_;
};

}  // namespace qor
