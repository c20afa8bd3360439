/*
 * Checks that the identifiers are empty, that the digests are those of zero bytes, and that the
 * system version comes from the current OperatingSystem. The version tests share a fixture that
 * replaces the current system and resets it afterwards. The last one reads the version on a second
 * thread while the test thread runs the main loop.
 */
#include "qor/compat/DeviceID.h"

#include <gtest/gtest.h>

#include <thread>

#include "qor/network/DeviceInfo.h"
#include "qor/platform/device/OperatingSystem.h"
#include "qor/platform/runtime/MainLoop.h"

namespace qor {
namespace {

TEST(DeviceIDTest, DigestsAreThoseOfNoBytesAndIdentifiersAreEmpty) {
    EXPECT_EQ(DeviceID::getClientIdMD5(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(DeviceID::getClientIdSHA1(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    DeviceID::register_(std::any(1));
    EXPECT_EQ(DeviceID::getClientId(), "");
    // An int serves as the context here to show that the argument has no effect on the result.
    EXPECT_EQ(DeviceID::getUniqueID(std::any(1)), "");
    EXPECT_EQ(DeviceID::getAndroidID(), "");
    EXPECT_EQ(DeviceID::getIMSI(), "");
    EXPECT_EQ(DeviceID::getGUID(), "");
    EXPECT_EQ(DeviceID::getWidevineID(), "");
    EXPECT_EQ(DeviceID::getPseudoID(), "");
    EXPECT_EQ(DeviceID::getIMEIDeviceId(std::any(1)), std::nullopt);
}

TEST(DeviceInfoAndroidNamesTest, NothingIsCollected) {
    for (const auto& text : {DeviceInfo::getIMEI(), DeviceInfo::getIMSI(std::any(1)), DeviceInfo::getAndroidID(),
                             DeviceInfo::getGUID(), DeviceInfo::getUserAgent(std::any(1)), DeviceInfo::getUserAgent(),
                             DeviceInfo::getWidevineID(), DeviceInfo::getPseudoID(), DeviceInfo::getPhoneBrand(),
                             DeviceInfo::getPhoneMODEL(), DeviceInfo::getManufacturer(), DeviceInfo::getSysLang(),
                             DeviceInfo::getCountryCode(), DeviceInfo::getCpuType()}) {
        EXPECT_EQ(text, "");
    }
    EXPECT_EQ(DeviceInfo::getCpuModel(), std::optional<std::string>(""));
    EXPECT_EQ(DeviceInfo::getPhoneSerial(), std::nullopt);
    EXPECT_TRUE(DeviceInfo::isEmulator());
}

class DeviceInfoSystemVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from a copy of the current system so that only the version differs.
        auto system = platform::OperatingSystem::current();
        system.version = {17, 4, 0};
        platform::OperatingSystem::setCurrent(system);
    }
    void TearDown() override { platform::OperatingSystem::resetCurrent(); }
};

TEST_F(DeviceInfoSystemVersionTest, VersionTextAndMajorComeFromTheRunningSystem) {
    EXPECT_EQ(DeviceInfo::getSDKCode(), 17);
    // The zero third number is left out: 17.4.0 reads as "17.4".
    EXPECT_EQ(DeviceInfo::getOSVersion(), "17.4");
}

TEST_F(DeviceInfoSystemVersionTest, AnotherThreadReadsTheVersionThroughTheMainThread) {
    std::string seen;
    bool done = false;
    std::thread reader([&] {
        seen = DeviceInfo::getOSVersion();
        platform::MainLoop::shared().post([&] { done = true; });
    });
    // EXPECT rather than ASSERT, because returning before the join would destroy a joinable thread
    // and end the program.
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return done; }, 30.0));
    // The join also makes the reader's write to seen visible to the check below.
    reader.join();
    EXPECT_EQ(seen, "17.4");
}

}  // namespace
}  // namespace qor
